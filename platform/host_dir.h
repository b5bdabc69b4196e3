// The directory search that stands in for DOS find first and find next:
// the current directory's entries whose names match a pattern, without
// regard to ASCII case, in name order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Room for the longest name a Linux directory holds, with its NUL.
inline constexpr int host_name_size = 256;

// Search attribute bits, as DOS has them.
inline constexpr uint16_t host_attr_read_only = 0x01;
inline constexpr uint16_t host_attr_hidden = 0x02;
inline constexpr uint16_t host_attr_directory = 0x10;
inline constexpr uint16_t host_attr_archive = 0x20;

// Results, as DOS gives them.
inline constexpr int16_t host_found_ok = 0;
inline constexpr int16_t host_file_not_found = 2;
inline constexpr int16_t host_path_not_found = 3;
inline constexpr int16_t host_access_denied = 5;
inline constexpr int16_t host_no_more_files = 18;

// The state of one search, kept from its first call to its last.
struct host_find_area {
    std::vector<std::string> names;  // the matching names, in search order
    std::size_t next = 0;            // the name to report next
    uint16_t attributes = 0;
};

struct host_found {
    char name[host_name_size];
    uint8_t attribute;
    int64_t size;
    std::time_t mtime;
};

int16_t host_find_first(host_find_area* area, const char* pattern, uint16_t attributes, host_found* found);
int16_t host_find_next(host_find_area* area, host_found* found);

// Wildcard match of a name against a pattern of '*' and '?', ASCII case
// ignored.
bool host_name_matches(const char* pattern, const char* name);
