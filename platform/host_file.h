// Reading a listed file: opened read-only, never blocking and never
// becoming a controlling terminal, and read where the caller says.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// The directory a run lists when it is given none: the current one.
inline constexpr int host_current_directory = AT_FDCWD;

struct host_file {
    int fd = -1;
    host_file() = default;
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;
    ~host_file();
};

// What the status of an open file says.
struct host_file_status {
    bool regular;
    bool directory;
    bool writable;  // some write permission bit is set
    int64_t size;
    int64_t mtime;  // seconds since 1970, as the file system keeps them (64 bits)
};

// How a file is opened: openat, or a stand-in.
extern int (*host_openat)(int dir, const char* name, int flags);
// Opens name in the directory open at dir (host_current_directory for the
// current one) for reading: 0, or the system's error number when it cannot
// be opened.
int host_open(host_file* file, int dir, const char* name);
// The status of the open file itself; false when the system gives none.
// It is what the system learnt when the file was opened: a share is not
// asked again.
bool host_status(const host_file* file, host_file_status* status);

// The read the files are read through: pread, or a stand-in.
extern ssize_t (*host_pread)(int fd, void* buffer, std::size_t n, off_t offset);
// Reads up to n bytes from offset: the count read, which a regular file
// makes smaller only at its end, or -1 when the file cannot be read. An
// interrupted read is made again.
int64_t host_read_at(const host_file* file, void* buffer, std::size_t n, int64_t offset);

// The read that takes only what the system's cache holds: preadv2 with
// RWF_NOWAIT, or a stand-in.
extern ssize_t (*host_pread_nowait)(int fd, void* buffer, std::size_t n, off_t offset);
inline constexpr int64_t host_read_would_wait = -2;  // the bytes are not in memory
inline constexpr int64_t host_read_cannot_tell = -3;  // the file system does not say
// Reads up to n bytes from offset if the cache holds them: the count read,
// host_read_would_wait, or host_read_cannot_tell when the file system
// takes no such read (a user-space file system, tmpfs) or fails it. A read
// that the cache holds only in part would wait.
int64_t host_read_cached(const host_file* file, void* buffer, std::size_t n, int64_t offset, int64_t size);
void host_close(host_file* file);

// Asks the kernel to read length bytes from offset of an open file into its
// cache now, without waiting: a later read of them waits less, or not at
// all.
void host_advise_will_need(const host_file* file, int64_t offset, int64_t length);
// How the read-ahead tells the kernel so: host_advise_will_need, or a stand-in.
extern void (*host_will_need)(const host_file* file, int64_t offset, int64_t length);

// Grows the process's table of descriptors, once, so that more descriptors
// than are open now can be opened without the kernel growing it again:
// while threads share the table, each growth waits until none of them can
// still be looking at the old one, a tick of the system's clock or more.
// Nothing happens when the process may not open that many.
void host_reserve_descriptors(int more);
