#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

ssize_t (*host_pread)(int fd, void* buffer, std::size_t n, off_t offset) = pread;

host_file::~host_file() { host_close(this); }

int host_open(host_file* file, const char* name) {
    for (;;) {
        // A FIFO or a device opened without O_NONBLOCK could wait for ever.
        const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            file->fd = fd;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

bool host_status(const host_file* file, host_file_status* status) {
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return false;
    status->regular = S_ISREG(st.st_mode);
    status->directory = S_ISDIR(st.st_mode);
    status->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    status->size = static_cast<int64_t>(st.st_size);
    status->mtime = st.st_mtim.tv_sec;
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

void host_close(host_file* file) {
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
}
