// The directory search that stands in for DOS find first and find next:
// the entries of a directory the caller has open whose names match a pattern, without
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

// Most bytes a search reads of each file it reports.
inline constexpr int host_read_most = 48;

// What the file under one kept name showed when it was opened: its status
// and the bytes read from it, through the one open file.
struct host_described {
    int8_t state;  // described_... in the search
    uint8_t attribute;
    int16_t got;   // bytes read
    int64_t size;
    std::time_t mtime;
    char bytes[host_read_most];
};

// The state of one search, kept from its first call to its last: the names
// kept, in fixed slots, and their order. While the directory is read the
// order is a heap with the last name in name order on top; then it is
// sorted. A search's first call sets every field it reads, so that a
// static area needs no start-up code. Each name is folded to lower case
// once, as it is read, so that comparing two names is a comparison of
// their keys' first eight bytes as one number and, only when those are
// equal, of the rest of the keys. Names and keys lie packed in one block,
// each name followed by its key, and the block is packed again when what
// lies in it is more than four times what is kept and more than 64 KiB:
// 200 short names take a page or two, and at most 16 pages however many
// names go through.
inline constexpr int host_text_room = host_find_most * 2 * host_name_size;
struct host_find_area {
    char text[host_text_room];
    int32_t text_used;                 // bytes of text written, kept or dropped
    int32_t text_kept;                 // of them, the kept names' and keys'
    int32_t at[host_find_most];        // where each slot's name lies in text; its key follows
    uint64_t heads[host_find_most];    // the first eight bytes of each key, the first the highest
    int16_t lengths[host_find_most];
    int16_t order[host_find_most];
    host_described described[host_find_most];
    int16_t count;  // names kept
    int16_t next;   // the place in order of the name to report next
    uint16_t attributes;
    int dir;  // the directory searched, as the caller holds it open
    int64_t read_offset;
    int16_t read_length;
};

// One file found. Its size, stamp and kind come from the file as it was
// opened, and its bytes from the same open file, so that the file
// described is the file read.
struct host_found {
    char name[host_name_size];
    uint8_t attribute;
    bool readable;  // false when the file would not open, give its status or be read
    int16_t got;    // bytes read from the offset asked
    int64_t size;
    std::time_t mtime;
    char bytes[host_read_most];
};

// The first call reads the directory, keeps the first names in name order
// and opens and reads each of their files, read_length bytes (at most
// host_read_most) from read_offset, before it reports the first; each call
// reports the next of them. Every file is opened without blocking and
// without becoming a controlling terminal. Files the cache holds are read
// one after another; once one is not, or the file system answers slowly,
// the rest are opened and read on a few helper threads at once, each
// holding one file open at a time, so that a cold disk or a share waits
// about once for many files. When no thread or no further descriptor can
// be had, one file after another.
// dir is the directory to search, open (host_current_directory for the
// current one): DOS searched only the current directory, a Linux run is
// given the one to list; it stays the caller's, open, after the search.
int16_t host_find_first(host_find_area* area, int dir, const char* pattern, uint16_t attributes, int64_t read_offset,
                        int16_t read_length, host_found* found);
int16_t host_find_next(host_find_area* area, host_found* found);

// Wildcard match of a name against a pattern of '*' and '?', ASCII case
// ignored.
bool host_name_matches(const char* pattern, const char* name);

// Name order, as the search keeps it: ASCII letter case ignored, ties in
// byte order ("Alpha" before "alpha").
bool host_name_before(const char* a, const char* b);
