// Reading a listed file: opened read-only, never blocking and never
// becoming a controlling terminal, and only while it is a regular file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct host_file {
    int fd = -1;
    host_file() = default;
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;
    ~host_file();
};

// Opens name in the current directory; false when it cannot be opened or
// is no longer a regular file.
bool host_open_regular(host_file* file, const char* name);
// Reads up to n bytes from offset; gives the count read, 0 at the end of
// the file or on a read error.
std::size_t host_read_at(const host_file* file, void* buffer, std::size_t n, int64_t offset);
void host_close(host_file* file);
