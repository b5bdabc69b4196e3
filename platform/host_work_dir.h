// The directory a run lists, by its path: the current directory's, as the
// shell's "pwd -P" names it.
#pragma once
#include <cstddef>

// The current directory's path, whole: in room when it fits there, else
// in a heap block the caller keeps. Null when the system cannot say;
// no_memory then tells whether it was memory it lacked.
const char* host_current_dir(char* room, std::size_t room_size, bool* no_memory);

// A directory named on the command line, open for the whole run: its
// files are opened relative to fd (no change of the current directory).
// Closed when the record ends.
struct host_work_dir {
    int fd = -1;
    const char* given = nullptr;  // the name it was opened by
    host_work_dir() = default;
    host_work_dir(const host_work_dir&) = delete;
    host_work_dir& operator=(const host_work_dir&) = delete;
    ~host_work_dir();
};

// Opens the directory path names, for reading; false when it cannot be
// opened or is no directory.
bool host_open_work_dir(host_work_dir* dir, const char* path);

// The open directory's path, whole, as host_current_dir would give it
// were it the current one (symbolic links resolved, however long; none for
// a directory that has been removed): in room when it fits there, else in
// a heap block the caller keeps. Null when the system cannot say;
// no_memory then tells whether it was memory it lacked.
const char* host_work_dir_path(const host_work_dir& dir, char* room, std::size_t room_size, bool* no_memory);
