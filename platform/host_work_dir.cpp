#include "platform/host_work_dir.h"

#include <unistd.h>

#include <cerrno>

const char* host_current_dir(char* room, std::size_t room_size, bool* no_memory) {
    *no_memory = false;
    if (getcwd(room, room_size) != nullptr) return room;
    // Deeper than the room: the C library sizes a block of its own.
    char* path = errno == ERANGE || errno == ENAMETOOLONG ? getcwd(nullptr, 0) : nullptr;
    if (path != nullptr) return path;
    *no_memory = errno == ENOMEM;
    return nullptr;
}
