#include "platform/host_lpoptions.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// More than any lpoptions file holds: a file larger than this is not one.
constexpr off_t largest_file = 1 << 20;

struct lpo_line {
    bool is_default = false;
    std::string_view dest;     // "name" or "name/instance"
    std::string_view options;  // the rest of the line
};

// One line's kind and destination; false for a line that names none.
bool lpo_parse_line(std::string_view line, lpo_line* out) {
    const std::size_t kind_at = line.find_first_not_of(" \t");
    if (kind_at == std::string_view::npos) return false;
    line.remove_prefix(kind_at);
    const std::size_t kind_end = line.find_first_of(" \t");
    if (kind_end == std::string_view::npos) return false;
    const std::string_view kind = line.substr(0, kind_end);
    if (kind.size() == 4 && strncasecmp(kind.data(), "dest", 4) == 0) {
        out->is_default = false;
    } else if (kind.size() == 7 && strncasecmp(kind.data(), "default", 7) == 0) {
        out->is_default = true;
    } else {
        return false;
    }
    const std::size_t name_at = line.find_first_not_of(" \t", kind_end);
    if (name_at == std::string_view::npos) return false;
    const std::size_t name_end = line.find_first_of(" \t", name_at);
    out->dest = line.substr(name_at, name_end == std::string_view::npos ? std::string_view::npos : name_end - name_at);
    out->options = name_end == std::string_view::npos ? std::string_view() : line.substr(name_end + 1);
    return true;
}

// Calls take(line) for every line that names a destination.
template <typename F>
void lpo_each(const std::string& text, F take) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lpo_line parsed;
        if (lpo_parse_line(line, &parsed) && !take(parsed)) return;
    }
}

}  // namespace

std::string lpo_read(const char* path) {
    // No wait for a writer on a FIFO, and no read of one.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "";
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= largest_file) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return text;
}

std::string lpo_default(const std::string& text) {
    std::string named;
    lpo_each(text, [&](const lpo_line& l) {
        if (!l.is_default) return true;
        named = l.dest;
        return false;  // the first Default line stands
    });
    return named;
}

int lpo_options(const std::string& text, const char* name, const char* instance, int count,
                cups_option_t** options) {
    std::string wanted = name;
    if (instance != nullptr) wanted += std::string("/") + instance;
    lpo_each(text, [&](const lpo_line& l) {
        if (l.dest == wanted && !l.options.empty()) {
            const std::string values(l.options);
            count = cupsParseOptions(values.c_str(), count, options);
        }
        return true;
    });
    return count;
}
