// The directory search that stands in for DOS find first and find next:
// the current directory's entries whose names match a pattern, without
// regard to ASCII case, in name order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/host_file.h"

// Room for the longest name a Linux directory holds, with its NUL.
inline constexpr int host_name_size = 256;
// A search reports at most this many names: the first ones in name order,
// picked while the directory is read, so that a directory of a million
// matching names costs no more memory than one of 200.
inline constexpr int host_find_most = 200;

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
inline constexpr int16_t host_no_memory = 8;
inline constexpr int16_t host_no_more_files = 18;

// The state of one search, kept from its first call to its last: the names
// kept, in fixed slots, and their order. While the directory is read the
// order is a heap with the last name in name order on top; then it is
// sorted.
struct host_find_area {
    char names[host_find_most][host_name_size];
    int16_t order[host_find_most];
    int16_t count = 0;  // names kept
    int16_t next = 0;   // the place in order of the name to report next
    uint16_t attributes = 0;
};

// One file found. Its size, stamp and kind come from the file as it was
// opened, so that the file described is the file read.
struct host_found {
    char name[host_name_size];
    uint8_t attribute;
    int64_t size;
    std::time_t mtime;
};

// Each search call opens the file it reports, never blocking and never
// making it a controlling terminal. With file not null the caller takes it
// and reads it; file stays closed (and size and stamp are 0) when the name
// found cannot be opened. Without it the file is closed again.
int16_t host_find_first(host_find_area* area, const char* pattern, uint16_t attributes, host_found* found,
                        host_file* file);
int16_t host_find_next(host_find_area* area, host_found* found, host_file* file);

// Wildcard match of a name against a pattern of '*' and '?', ASCII case
// ignored.
bool host_name_matches(const char* pattern, const char* name);
