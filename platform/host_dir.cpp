#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

int ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Name order: ASCII letter case ignored, ties in byte order ("Alpha"
// before "alpha").
bool name_before(const char* a, const char* b) {
    for (const char *p = a, *q = b;; ++p, ++q) {
        const int ca = ascii_lower(static_cast<unsigned char>(*p));
        const int cb = ascii_lower(static_cast<unsigned char>(*q));
        if (ca != cb) return ca < cb;
        if (ca == 0) return std::strcmp(a, b) < 0;
    }
}

// The kept names as a heap in order[0..count): every name at or before its
// parent's in name order, so the last of them is on top.
bool slot_before(const host_find_area* area, int16_t a, int16_t b) {
    return name_before(area->names[a], area->names[b]);
}

void sift_down(host_find_area* area, int at, int count) {
    int16_t* order = area->order;
    for (;;) {
        const int left = 2 * at + 1;
        if (left >= count) return;
        int later = left;
        if (left + 1 < count && slot_before(area, order[left], order[left + 1])) later = left + 1;
        if (!slot_before(area, order[at], order[later])) return;
        const int16_t t = order[at];
        order[at] = order[later];
        order[later] = t;
        at = later;
    }
}

void sift_up(host_find_area* area, int at) {
    int16_t* order = area->order;
    while (at > 0) {
        const int parent = (at - 1) / 2;
        if (!slot_before(area, order[parent], order[at])) return;
        const int16_t t = order[at];
        order[at] = order[parent];
        order[parent] = t;
        at = parent;
    }
}

// Whether a name would be kept: always while there is room, otherwise
// only when it comes before the last name kept.
bool would_keep(const host_find_area* area, const char* name) {
    return area->count < host_find_most || name_before(name, area->names[area->order[0]]);
}

void keep(host_find_area* area, const char* name, std::size_t length) {
    if (area->count < host_find_most) {
        const int16_t slot = area->count++;
        std::memcpy(area->names[slot], name, length + 1);
        area->order[slot] = slot;
        sift_up(area, slot);
    } else {
        // The new name takes the slot of the last one, which drops out.
        std::memcpy(area->names[area->order[0]], name, length + 1);
        sift_down(area, 0, area->count);
    }
}

void sort_kept(host_find_area* area) {
    for (int end = area->count - 1; end > 0; --end) {
        const int16_t t = area->order[0];
        area->order[0] = area->order[end];
        area->order[end] = t;
        sift_down(area, 0, end);
    }
}

// The "*" and a plain ending of a pattern such as "*.ktq", which is one
// look at the end of each name, all a large directory's names should cost.
struct name_test {
    const char* pattern;
    const char* tail;  // null when the pattern is of another form
    std::size_t tail_length;
};

name_test make_name_test(const char* pattern) {
    if (pattern[0] == '*' && std::strpbrk(pattern + 1, "*?") == nullptr) {
        return {pattern, pattern + 1, std::strlen(pattern + 1)};
    }
    return {pattern, nullptr, 0};
}

bool tail_matches(const name_test& test, const char* name, std::size_t length) {
    if (length < test.tail_length) return false;
    const char* end = name + (length - test.tail_length);
    for (std::size_t i = 0; i < test.tail_length; ++i) {
        const int have = ascii_lower(static_cast<unsigned char>(end[i]));
        if (have != ascii_lower(static_cast<unsigned char>(test.tail[i]))) return false;
    }
    return true;
}

bool test_name(const name_test& test, const char* name, std::size_t length) {
    return test.tail != nullptr ? tail_matches(test, name, length) : host_name_matches(test.pattern, name);
}

// Whether an entry is of a kind the search takes. The directory's own
// word for the kind saves a status call on every name; a link, or a file
// system that does not say, is asked, following the link.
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

// Keeps the first names in name order of the entries that match; 0, or
// the error number that stopped the reading. The C library's directory
// stream reads in blocks of 32 KiB; larger blocks save calls but no time
// (the system's work is by the name, not by the call).
int read_names(host_find_area* area, DIR* dir, const name_test& test) {
    const bool want_hidden = (area->attributes & host_attr_hidden) != 0;
    const bool want_dirs = (area->attributes & host_attr_directory) != 0;
    const int dir_fd = dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) return errno;
        const char* name = entry->d_name;
        if (name[0] == '.' && !want_hidden) continue;
        const std::size_t length = std::strlen(name);
        if (!test_name(test, name, length) || !would_keep(area, name)) continue;
        if (!kind_taken(dir_fd, name, entry->d_type, want_dirs)) continue;
        keep(area, name, length);
    }
}

// Reports the next name that is still there and of a kind the search
// takes, as the file opened under it shows.
int16_t report_next(host_find_area* area, host_found* found, host_file* file) {
    host_file own;
    host_file* opened = file != nullptr ? file : &own;
    while (area->next < area->count) {
        const char* name = area->names[area->order[area->next++]];
        host_close(opened);
        const int error = host_open(opened, name);
        if (error == ENOENT) continue;  // gone since the directory was read
        std::memcpy(found->name, name, std::strlen(name) + 1);
        found->attribute = host_attr_archive;
        found->size = 0;
        found->mtime = 0;
        if (error != 0) return host_found_ok;  // found, and the caller finds it will not open

        host_file_status status{};
        if (!host_status(opened, &status)) {
            host_close(opened);
            return host_found_ok;
        }
        const bool want_dirs = (area->attributes & host_attr_directory) != 0;
        if (!status.regular && !(want_dirs && status.directory)) continue;  // no longer a file
        uint8_t attribute = host_attr_archive;
        if (status.directory) attribute |= host_attr_directory;
        if (name[0] == '.') attribute |= host_attr_hidden;
        if (!status.writable) attribute |= host_attr_read_only;
        found->attribute = attribute;
        found->size = status.size;
        found->mtime = status.mtime;
        return host_found_ok;
    }
    host_close(opened);
    return host_no_more_files;
}

}  // namespace

bool host_name_matches(const char* pattern, const char* name) {
    const name_test test = make_name_test(pattern);
    if (test.tail != nullptr) return tail_matches(test, name, std::strlen(name));
    // Iterative match with backtracking to the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' && ascii_lower(static_cast<unsigned char>(*pattern)) ==
                                            ascii_lower(static_cast<unsigned char>(*name)))) {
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

int16_t host_find_first(host_find_area* area, const char* pattern, uint16_t attributes, host_found* found,
                        host_file* file) {
    area->count = 0;
    area->next = 0;
    area->attributes = attributes;

    DIR* dir = opendir(".");
    if (dir == nullptr) {
        if (errno == ENOMEM) return host_no_memory;
        return errno == ENOENT ? host_path_not_found : host_access_denied;
    }
    const int read_error = read_names(area, dir, make_name_test(pattern));
    closedir(dir);
    // A directory removed while it is current reads as gone, not as refused.
    if (read_error != 0) {
        area->count = 0;
        return read_error == ENOENT ? host_path_not_found : host_access_denied;
    }

    sort_kept(area);
    const int16_t result = report_next(area, found, file);
    return result == host_no_more_files ? host_file_not_found : result;
}

int16_t host_find_next(host_find_area* area, host_found* found, host_file* file) {
    return report_next(area, found, file);
}
