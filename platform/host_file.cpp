#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

host_file::~host_file() { host_close(this); }

bool host_open_regular(host_file* file, const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    file->fd = fd;
    return true;
}

std::size_t host_read_at(const host_file* file, void* buffer, std::size_t n, int64_t offset) {
    const ssize_t got = pread(file->fd, buffer, n, static_cast<off_t>(offset));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void host_close(host_file* file) {
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
}
