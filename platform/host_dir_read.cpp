#include "platform/host_dir_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_name_fold.h"

namespace {

// The "*" and a plain ending of a pattern such as "*.ktq", which is one
// look at the end of each name, all a large directory's names should cost.
struct name_test {
    const char* pattern;
    const char* tail;  // null when the pattern is of another form
    std::size_t tail_length;
    unsigned char lower_tail[host_name_size];  // the ending, folded once
};

void make_name_test(const char* pattern, name_test* test) {
    test->pattern = pattern;
    test->tail = nullptr;
    test->tail_length = 0;
    const std::size_t length = std::strlen(pattern);
    if (pattern[0] == '*' && std::strpbrk(pattern + 1, "*?") == nullptr && length < host_name_size) {
        test->tail = pattern + 1;
        test->tail_length = length - 1;
        for (std::size_t i = 0; i < test->tail_length; ++i) test->lower_tail[i] = host_folded(test->tail[i]);
    }
}

bool tail_matches(const name_test& test, const char* name, std::size_t length) {
    if (length < test.tail_length) return false;
    const char* end = name + (length - test.tail_length);
    for (std::size_t i = 0; i < test.tail_length; ++i) {
        if (host_folded(end[i]) != test.lower_tail[i]) return false;
    }
    return true;
}

bool test_name(const name_test& test, const char* name, std::size_t length) {
    return test.tail != nullptr ? tail_matches(test, name, length) : host_name_matches(test.pattern, name);
}

// Whether an entry is of a kind the search takes. The directory's own
// word for the kind saves a status call on every name; a link, or a file
// system that does not say, is asked, following the link. The file may
// change before it is opened: whoever opens it checks again.
bool kind_taken(int dir, const char* name, unsigned char type, bool want_dirs) {
    switch (type) {
        case DT_REG:
            return true;
        case DT_DIR:
            return want_dirs;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(dir, name, &st, 0) != 0) return false;  // a link that leads nowhere
            return S_ISREG(st.st_mode) || (want_dirs && S_ISDIR(st.st_mode));
        }
        default:
            return false;
    }
}

// The directory's entries are read in blocks of this size, straight from
// the system: larger blocks save calls but no time (the system's work is
// by the name, not by the call), and the C library's directory stream
// would add its own work for each name.
constexpr std::size_t dir_block_size = 32 * 1024;
alignas(8) char dir_block[dir_block_size];

int read_open_names(host_kept_names* kept, int dir, const name_test& test, host_names_wanted wanted,
                    const host_name_bound* after) {
    host_name_key key;
    for (;;) {
        const ssize_t got = getdents64(dir, dir_block, dir_block_size);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(dir_block + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && !wanted.hidden) continue;
            const std::size_t length = std::strlen(name);
            if (!test_name(test, name, length)) continue;
            host_fold_name(name, length, &key);
            if (after != nullptr && !host_name_after(*after, name, length, key)) continue;
            if (!host_kept_would_keep(kept, name, length, key)) continue;
            if (!kind_taken(dir, name, entry->d_type, wanted.directories)) continue;
            host_kept_add(kept, name, length, key);
        }
    }
}

}  // namespace

bool host_name_matches(const char* pattern, const char* name) {
    name_test test;
    make_name_test(pattern, &test);
    if (test.tail != nullptr) return tail_matches(test, name, std::strlen(name));
    // Iterative match with backtracking to the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && host_folded(*pattern) == host_folded(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

namespace {

int read_names(host_kept_names* kept, int dir_open, const char* pattern, host_names_wanted wanted,
               const host_name_bound* after) {
    int dir = -1;
    do {
        dir = openat(dir_open, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) return errno;
    name_test test;
    make_name_test(pattern, &test);
    const int error = read_open_names(kept, dir, test, wanted, after);
    close(dir);
    return error;
}

}  // namespace

int host_read_names(host_kept_names* kept, int dir_open, const char* pattern, host_names_wanted wanted) {
    // Read afresh, an error leaves nothing kept.
    host_kept_clear(kept);
    const int error = read_names(kept, dir_open, pattern, wanted, nullptr);
    if (error != 0) host_kept_clear(kept);
    return error;
}

int host_read_names_after(host_kept_names* kept, int dir_open, const char* pattern, host_names_wanted wanted,
                          const host_name_bound& after) {
    return read_names(kept, dir_open, pattern, wanted, &after);
}
