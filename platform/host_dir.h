// The directory search that stands in for DOS find first and find next:
// the entries of a directory the caller has open whose names match a pattern, without
// regard to ASCII case, in name order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/host_file.h"
#include "platform/host_kept_names.h"
#include "platform/host_read_ahead.h"

// Search attribute bits, as DOS has them: host_attr_hidden and
// host_attr_directory (platform/host_read_ahead.h) ask for those entries
// too.

// Results, as DOS gives them.
inline constexpr int16_t host_found_ok = 0;
inline constexpr int16_t host_file_not_found = 2;
inline constexpr int16_t host_path_not_found = 3;
inline constexpr int16_t host_access_denied = 5;
inline constexpr int16_t host_no_memory = 8;
inline constexpr int16_t host_no_more_files = 18;

// The state of one search, kept from its first call to its last: the names
// kept in name order, what each one's file showed, and the next to report.
// A search's first call sets every field it reads, so that a static area
// needs no start-up code.
struct host_find_area {
    host_kept_names names;
    host_described described[host_find_most];
    int16_t next;  // the place in order of the name to report next
};

// One file found, as the search holds it: the name and bytes lie in the
// search's area, and stay there, unchanged, until its next first call. Its
// size, stamp and kind come from the file as it was opened, and its bytes
// from the same open file, so that the file described is the file read.
struct host_found {
    const char* name;
    uint8_t attribute;
    bool readable;  // false when the file would not open, give its status or be read
    int16_t got;    // bytes read from the offset asked
    int64_t size;
    int64_t mtime;  // seconds since 1970, whatever the width of time_t
    const char* bytes;
};

// The first call reads the directory, keeps the first names in name order
// and opens and reads each of their files, read_length bytes (at most
// host_read_most) from read_offset (see host_read_ahead), before it
// reports the first; each call reports the next of them.
// dir is the directory to search, open (host_current_directory for the
// current one): DOS searched only the current directory, a Linux run is
// given the one to list; it stays the caller's, open, after the search.
int16_t host_find_first(host_find_area* area, int dir, const char* pattern, uint16_t attributes, int64_t read_offset,
                        int16_t read_length, host_found* found);
int16_t host_find_next(host_find_area* area, host_found* found);

