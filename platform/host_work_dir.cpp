#include "platform/host_work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The longest path the kernel names an open directory by: it writes the
// name into one page, and a path longer than PATH_MAX cannot be opened
// by name either.
constexpr std::size_t most_path = 1 << 16;

// The path the kernel keeps for the open directory, in room or a heap
// block when it does not fit there; null when it gives none.
const char* path_of_descriptor(int fd, char* room, std::size_t room_size, bool* no_memory) {
    errno = 0;  // a name that is no path says nothing of its length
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

// The longest path built upwards: a directory tree deeper than this is
// named as one that cannot be had.
constexpr std::size_t most_built_path = 1 << 20;

// A directory held open while the path is built upwards from it.
struct open_dir {
    int fd = -1;
    struct stat st {};
    open_dir() = default;
    open_dir(const open_dir&) = delete;
    open_dir& operator=(const open_dir&) = delete;
    ~open_dir() {
        if (fd >= 0) close(fd);
    }
};

bool open_dir_at(open_dir* d, int at, const char* name) {
    do {
        d->fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (d->fd < 0 && errno == EINTR);
    return d->fd >= 0 && fstat(d->fd, &d->st) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name in parent of the directory below: the entry that is the same
// file. The entry's inode number tells it on one file system; below a
// mount point, or where the number an entry shows is not the file's, each
// directory's own status is asked, as getcwd does.
bool name_in_parent(const open_dir& parent, const struct stat& below, char* name, std::size_t name_size,
                    bool* no_memory) {
    for (const bool every_entry : {false, true}) {
        const int listing = openat(parent.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return false;
        DIR* entries = fdopendir(listing);
        if (entries == nullptr) {
            *no_memory = errno == ENOMEM;
            close(listing);
            return false;
        }
        bool found = false;
        while (const dirent* e = readdir(entries)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (!every_entry && e->d_ino != below.st_ino) continue;
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            struct stat st {};
            if (fstatat(parent.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, below)) continue;
            found = std::strlen(e->d_name) < name_size;
            if (found) std::strcpy(name, e->d_name);
            break;
        }
        closedir(entries);
        if (found) return true;
    }
    return false;
}

// The open directory's path built upwards from it, a name at a time
// through "..", up to the directory that is its own parent: for a path
// longer than the kernel names. In a heap block the caller keeps; null
// when a step cannot be taken.
const char* path_built_upwards(int fd, bool* no_memory) {
    std::size_t room = 4096;
    char* block = static_cast<char*>(std::malloc(room));
    if (block == nullptr) {
        *no_memory = true;
        return nullptr;
    }
    // The path so far stands at the end of the block.
    std::size_t start = room - 1;
    block[start] = '\0';
    open_dir here;
    if (!open_dir_at(&here, fd, ".")) {
        std::free(block);
        return nullptr;
    }
    for (;;) {
        open_dir parent;
        if (!open_dir_at(&parent, here.fd, "..")) break;
        if (same_file(parent.st, here.st)) {
            if (block[start] == '\0') block[--start] = '/';
            std::memmove(block, block + start, room - start);
            return block;
        }
        char name[NAME_MAX + 1];
        if (!name_in_parent(parent, here.st, name, sizeof name, no_memory)) break;
        const std::size_t length = std::strlen(name) + 1;
        if (length > start) {
            const std::size_t used = room - start;
            const std::size_t bigger = room * 2;
            if (bigger > most_built_path) break;
            char* grown = static_cast<char*>(std::malloc(bigger));
            if (grown == nullptr) {
                *no_memory = true;
                break;
            }
            std::memcpy(grown + bigger - used, block + start, used);
            std::free(block);
            block = grown;
            start = bigger - used;
            room = bigger;
        }
        start -= length;
        block[start] = '/';
        std::memcpy(block + start + 1, name, length - 1);
        std::swap(here.fd, parent.fd);
        here.st = parent.st;
    }
    std::free(block);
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
    // A directory removed has no path: getcwd there says so, and the run
    // names it as one whose path cannot be had.
    struct stat st {};
    if (fstat(dir.fd, &st) == 0 && st.st_nlink == 0) return nullptr;
    // The kernel's own name of the open directory is what getcwd would
    // give there; longer than the kernel names, the path built upwards
    // from the directory, as getcwd builds it; without /proc, the name
    // given with its links resolved.
    if (const char* path = path_of_descriptor(dir.fd, room, room_size, no_memory)) return path;
    if (*no_memory) return nullptr;
    if (errno == ENAMETOOLONG) return path_built_upwards(dir.fd, no_memory);
    char* resolved = realpath(dir.given, nullptr);
    if (resolved == nullptr) *no_memory = errno == ENOMEM;
    return resolved;
}
