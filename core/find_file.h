// The file search: a find first with a pattern, then find next calls that
// continue it.
#pragma once
#include <cstdint>

#include "platform/host_clock.h"
#include "platform/host_dir.h"
#include "platform/host_file.h"
#include "text/date_time.h"

// Room for a name found, with its NUL.
inline constexpr int find_name_size = host_name_size;
// A search reports no more names than this.
inline constexpr int find_most = host_find_most;

// Most bytes the search reads of each file it finds.
inline constexpr int find_contents_most = host_read_most;

// What the search reads of each file it finds: length bytes from offset,
// as the first call of the search asks, read from the same open file that
// gives the size and the stamp. The bytes are where the read put them, in
// the search's own record, until the next find first.
struct find_contents {
    int64_t offset;
    int16_t length;      // at most find_contents_most
    int16_t got;         // bytes read; -1 when the file would not open or be read
    const char* bytes;   // got of them
};

// Gives 0 and writes every output that is not null when a file was found;
// otherwise the search's DOS error code (host_file_not_found,
// host_path_not_found, host_access_denied, host_no_memory,
// host_no_more_files, in platform/host_dir.h) and writes nothing.
// The name found is the search's own, as name points to it, until the next
// find first. Every file is opened and read before the first is reported. With
// contents not null the bytes of the file found are in it; a file that
// would not open, give its status or be read has got -1 and size 0.
// dir, added to the DOS call: the directory searched, open (see
// host_find_first); only a find first reads it.
int16_t find_file(int dir, const char* pattern, uint16_t attributes, const char** name, date_time* stamp, int64_t* size,
                  uint16_t* attribute, find_contents* contents);

// A last change as local time in the stamp's fields; a time the fields
// cannot hold, or one the system cannot convert, gives the stamp no date.
void find_stamp(int64_t when, date_time* stamp);
