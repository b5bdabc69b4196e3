#include "platform/host_work_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The longest path the kernel names an open directory by: it writes the
// name into one page, and a path longer than PATH_MAX cannot be opened
// by name either.
constexpr std::size_t most_path = 1 << 16;

// The path the kernel keeps for the open directory, in room or a heap
// block when it does not fit there; null when it gives none.
const char* path_of_descriptor(int fd, char* room, std::size_t room_size, bool* no_memory) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, room, room_size - 1);
    if (n >= 0 && static_cast<std::size_t>(n) < room_size - 1 && room[0] == '/') {
        room[n] = '\0';
        return room;
    }
    if (n < 0 || room[0] != '/') return nullptr;
    for (std::size_t size = room_size * 2; size <= most_path; size *= 2) {
        char* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr) {
            *no_memory = true;
            return nullptr;
        }
        const ssize_t got = readlink(link, block, size - 1);
        if (got >= 0 && static_cast<std::size_t>(got) < size - 1) {
            block[got] = '\0';
            return block;
        }
        std::free(block);
        if (got < 0) return nullptr;
    }
    return nullptr;
}

}  // namespace

const char* host_current_dir(char* room, std::size_t room_size, bool* no_memory) {
    *no_memory = false;
    if (getcwd(room, room_size) != nullptr) return room;
    // Deeper than the room: the C library sizes a block of its own.
    char* path = errno == ERANGE || errno == ENAMETOOLONG ? getcwd(nullptr, 0) : nullptr;
    if (path != nullptr) return path;
    *no_memory = errno == ENOMEM;
    return nullptr;
}

host_work_dir::~host_work_dir() {
    if (fd >= 0) close(fd);
}

bool host_open_work_dir(host_work_dir* dir, const char* path) {
    int fd = -1;
    do {
        fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    dir->fd = fd;
    dir->given = path;
    return true;
}

const char* host_work_dir_path(const host_work_dir& dir, char* room, std::size_t room_size, bool* no_memory) {
    *no_memory = false;
    // The kernel's own name of the open directory is what getcwd would
    // give there; without /proc, the name given with its links resolved.
    if (const char* path = path_of_descriptor(dir.fd, room, room_size, no_memory)) return path;
    if (*no_memory) return nullptr;
    char* resolved = realpath(dir.given, nullptr);
    if (resolved == nullptr) *no_memory = errno == ENOMEM;
    return resolved;
}
