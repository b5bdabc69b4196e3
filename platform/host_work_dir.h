// The directory a run lists, by its path: the current directory's, as the
// shell's "pwd -P" names it.
#pragma once
#include <cstddef>

// The current directory's path, whole: in room when it fits there, else
// in a heap block the caller keeps. Null when the system cannot say;
// no_memory then tells whether it was memory it lacked.
const char* host_current_dir(char* room, std::size_t room_size, bool* no_memory);
