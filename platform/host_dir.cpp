#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int compare_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = ascii_lower(static_cast<unsigned char>(*a));
        const int cb = ascii_lower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

bool name_order(const std::string& a, const std::string& b) {
    const int c = compare_ignoring_case(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Reports the next name that is still there and of a kind the search takes.
int16_t report_next(host_find_area* area, host_found* found) {
    while (area->next < area->names.size()) {
        const std::string& name = area->names[area->next++];
        struct stat st {};
        // Follows a symbolic link; one that leads nowhere is left out.
        if (fstatat(AT_FDCWD, name.c_str(), &st, 0) != 0) continue;
        const bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir ? (area->attributes & host_attr_directory) == 0 : !S_ISREG(st.st_mode)) continue;

        std::memcpy(found->name, name.c_str(), name.size() + 1);
        uint8_t attribute = host_attr_archive;
        if (is_dir) attribute |= host_attr_directory;
        if (name[0] == '.') attribute |= host_attr_hidden;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribute |= host_attr_read_only;
        found->attribute = attribute;
        found->size = static_cast<int64_t>(st.st_size);
        found->mtime = st.st_mtim.tv_sec;
        return host_found_ok;
    }
    return host_no_more_files;
}

}  // namespace

bool host_name_matches(const char* pattern, const char* name) {
    // "*" and a plain ending, as "*.ktq": one look at the end of the name,
    // which is all a large directory's names should cost.
    if (pattern[0] == '*' && std::strpbrk(pattern + 1, "*?") == nullptr) {
        const std::size_t tail = std::strlen(pattern + 1);
        const std::size_t length = std::strlen(name);
        if (length < tail) return false;
        const char* end = name + (length - tail);
        for (std::size_t i = 0; i < tail; ++i) {
            if (ascii_lower(static_cast<unsigned char>(end[i])) !=
                ascii_lower(static_cast<unsigned char>(pattern[1 + i]))) {
                return false;
            }
        }
        return true;
    }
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

int16_t host_find_first(host_find_area* area, const char* pattern, uint16_t attributes, host_found* found) {
    area->names.clear();
    area->next = 0;
    area->attributes = attributes;

    DIR* dir = opendir(".");
    if (dir == nullptr) return errno == ENOENT ? host_path_not_found : host_access_denied;
    const bool want_hidden = (attributes & host_attr_hidden) != 0;
    const bool want_dirs = (attributes & host_attr_directory) != 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.' && !want_hidden) continue;
        if (entry->d_type == DT_DIR && !want_dirs) continue;
        if (!host_name_matches(pattern, entry->d_name)) continue;
        area->names.emplace_back(entry->d_name);
    }
    // A directory removed while it is current reads as gone, not as refused.
    const int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        area->names.clear();
        return read_error == ENOENT ? host_path_not_found : host_access_denied;
    }

    std::sort(area->names.begin(), area->names.end(), name_order);
    const int16_t result = report_next(area, found);
    return result == host_no_more_files ? host_file_not_found : result;
}

int16_t host_find_next(host_find_area* area, host_found* found) { return report_next(area, found); }
