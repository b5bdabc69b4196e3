/*
 * Finds the default destination and a destination's saved options in lpoptions text, either held
 * in memory or streamed from a file. A line is parsed into views of its kind, destination and
 * options, and these go to a callback that returns false to end the walk. The file versions reuse
 * the in-memory ones: the reader hands over one line at a time, which is searched as a text of its
 * own, while a data pointer carries the result from line to line.
 */
#include "platform/host_lpoptions.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// The views point into the text being searched and hold only while it lives, so whatever must
// outlast the walk is copied out.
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
    // The size is tested first because a view has no NUL to stop the comparison; it also keeps
    // "Destination" from passing as "Dest".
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
    // In "Dest lab/duplex sides=one-sided" the name spans 5 to 15 and the options start at 16.
    // After a single trailing blank, name_end + 1 equals the line's size, which substr accepts and
    // answers with an empty view.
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

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The open file, closed by its destructor.
struct lpo_fd {
    int fd = -1;
    ~lpo_fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

int lpo_read_lines(const char* path, bool (*take)(const std::string& line, void* data), void* data) {
    // No wait for a writer on a FIFO, and no read of one.
    lpo_fd file{open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the one read.
    if (fstat(file.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return 0;
    std::string line;
    line.reserve(lpo_line_most);
    char buf[4096];
    for (;;) {
        const ssize_t n = read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Lines before the failure have already been handed to take.
        if (n < 0) return errno;
        if (n == 0) break;
        // A line of 10000 bytes comes out as 8191 and then 1809. One of exactly 8191 is handed
        // over before its line end is seen, and the line end then yields an empty line, which
        // names nothing.
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') line += buf[i];
            // A line end, or a line as long as the library reads, ends it.
            if (buf[i] == '\n' || line.size() == lpo_line_most) {
                if (!take(line, data)) return 0;
                line.clear();
            }
        }
    }
    // The last line may lack a line end; nothing follows it, so take's answer no longer matters.
    if (!line.empty()) take(line, data);
    return 0;
}

bool lpo_default(const std::string& text, std::string* named) {
    bool found = false;
    lpo_each(text, [&](const lpo_line& l) {
        if (!l.is_default) return true;
        *named = l.dest;
        found = true;
        return false;  // the first Default line stands
    });
    return found;
}

int lpo_options(const std::string& text, const char* name, const char* instance, int count,
                cups_option_t** options, bool* named) {
    lpo_each(text, [&](const lpo_line& l) {
        const std::size_t slash = l.dest.find('/');
        const std::string_view dest_name = l.dest.substr(0, slash);
        const std::string_view dest_instance =
            slash == std::string_view::npos ? std::string_view() : l.dest.substr(slash + 1);
        // A null instance matches only a destination without a slash: asked for "lab", the walk
        // passes over "lab/duplex".
        const bool wanted = same_name(dest_name, name) &&
                            (instance == nullptr ? slash == std::string_view::npos
                                                 : slash != std::string_view::npos && same_name(dest_instance, instance));
        if (!wanted) return true;
        if (!l.options.empty()) {
            // cupsParseOptions needs a NUL at the end, which the view lacks.
            const std::string values(l.options);
            count = cupsParseOptions(values.c_str(), count, options);
        }
        if (named != nullptr) *named = true;
        return false;  // the first line that names it stands, as for lp
    });
    return count;
}

int lpo_file_default(const char* path, std::string* named) {
    // Found means stop, hence the negation. Without a Default line *named keeps its old value.
    return lpo_read_lines(
        path, [](const std::string& line, void* data) { return !lpo_default(line, static_cast<std::string*>(data)); },
        named);
}

int lpo_file_options(const char* path, const char* name, const char* instance, int* count, cups_option_t** options,
                     bool* named) {
    struct wanted {
        const char* name;
        const char* instance;
        int* count;
        cups_option_t** options;
        bool named;
    } w{name, instance, count, options, false};
    const int error = lpo_read_lines(
        path,
        [](const std::string& line, void* data) {
            auto* x = static_cast<wanted*>(data);
            *x->count = lpo_options(line, x->name, x->instance, *x->count, x->options, &x->named);
            return !x->named;
        },
        &w);
    // A line that names the destination ends the reading with 0, so an error always comes with
    // false here and with the options untouched.
    if (named != nullptr) *named = w.named;
    return error;
}
