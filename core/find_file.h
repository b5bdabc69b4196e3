// The file search: a find first with a pattern, then find next calls that
// continue it.
#pragma once
#include <cstdint>
#include <ctime>

#include "platform/host_dir.h"
#include "platform/host_file.h"
#include "text/date_time.h"

// Room a caller gives for the name found.
inline constexpr int find_name_size = host_name_size;
// A search reports no more names than this.
inline constexpr int find_most = host_find_most;

// Gives 0 and writes every output that is not null when a file was found;
// otherwise the search's error code (2 file not found, 3 path not found,
// 5 access denied, 8 no memory, 18 no more files) and writes nothing. The
// file found comes open for reading in file, when that is not null: the
// stamp and the size are those of the file opened. A file found that
// cannot be opened leaves file closed.
int16_t find_file(const char* pattern, uint16_t attributes, char* name, date_time* stamp, int64_t* size,
                  uint16_t* attribute, host_file* file);

// A last change as local time in the stamp's fields; a time the fields
// cannot hold, or one the system cannot convert, gives the stamp no date.
void find_stamp(std::time_t when, date_time* stamp);
