#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

ssize_t (*host_pread)(int fd, void* buffer, std::size_t n, off_t offset) = pread;

namespace {
ssize_t pread_nowait(int fd, void* buffer, std::size_t n, off_t offset) {
    iovec part{buffer, n};
    return preadv2(fd, &part, 1, offset, RWF_NOWAIT);
}
}  // namespace

ssize_t (*host_pread_nowait)(int fd, void* buffer, std::size_t n, off_t offset) = pread_nowait;

namespace {
int open_at(int dir, const char* name, int flags) { return openat(dir, name, flags); }
}  // namespace

int (*host_openat)(int dir, const char* name, int flags) = open_at;

host_file::~host_file() { host_close(this); }

int host_open(host_file* file, int dir, const char* name) {
    for (;;) {
        // A FIFO or a device opened without O_NONBLOCK could wait for ever.
        const int fd = host_openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            file->fd = fd;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

bool host_status(const host_file* file, host_file_status* status) {
    // The status the open brought along: a network or user-space file
    // system would otherwise be asked once more for each file, and wait.
    struct statx st {};
    if (statx(file->fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME,
              &st) != 0) {
        return false;
    }
    status->regular = S_ISREG(st.stx_mode);
    status->directory = S_ISDIR(st.stx_mode);
    status->writable = (st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    status->size = static_cast<int64_t>(st.stx_size);
    status->mtime = st.stx_mtime.tv_sec;
    return true;
}

int64_t host_read_at(const host_file* file, void* buffer, std::size_t n, int64_t offset) {
    // A regular file gives less than asked only at its end: one read is enough.
    for (;;) {
        const ssize_t got = host_pread(file->fd, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<int64_t>(got);
        if (errno != EINTR) return -1;
    }
}

int64_t host_read_cached(const host_file* file, void* buffer, std::size_t n, int64_t offset, int64_t size) {
    for (;;) {
        const ssize_t got = host_pread_nowait(file->fd, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) {
            // Short of what the file holds: the rest is not in memory.
            const int64_t there = size > offset ? size - offset : 0;
            if (static_cast<std::size_t>(got) < n && got < there) return host_read_would_wait;
            return static_cast<int64_t>(got);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return host_read_would_wait;
        // A file system or a kernel that takes no such read (or fails it):
        // the ordinary read tells whether the file can be read at all.
        return host_read_cannot_tell;
    }
}

void host_close(host_file* file) {
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
}

void host_advise_will_need(const host_file* file, int64_t offset, int64_t length) {
    if (length > 0) posix_fadvise(file->fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

void (*host_will_need)(const host_file* file, int64_t offset, int64_t length) = host_advise_will_need;

void host_reserve_descriptors(int more) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // The lowest descriptor free now, held while the table grows past it:
    // the root opened only as a place, which asks no file system anything.
    const int low = open("/", O_PATH | O_CLOEXEC);
    if (low < 0) return;
    const rlim_t highest = static_cast<rlim_t>(low) + static_cast<rlim_t>(more);
    if (highest < limit.rlim_cur) {
        // The table grows to hold the highest descriptor open, and keeps
        // its size when that one is closed.
        const int high = fcntl(low, F_DUPFD_CLOEXEC, static_cast<int>(highest));
        if (high >= 0) close(high);
    }
    close(low);
}
