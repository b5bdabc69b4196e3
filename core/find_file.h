// The file search: a find first with a pattern, then find next calls that
// continue it.
#pragma once
#include <cstdint>

#include "platform/host_dir.h"
#include "text/date_time.h"

// Room a caller gives for the name found.
inline constexpr int find_name_size = host_name_size;

// Gives 0 and writes every output that is not null when a file was found;
// otherwise the search's error code (2 file not found, 3 path not found,
// 5 access denied, 18 no more files) and writes nothing.
int16_t find_file(const char* pattern, uint16_t attributes, char* name, date_time* stamp, int64_t* size,
                  uint16_t* attribute);
