// Preloaded into a program a test runs: from the Nth request for memory
// on (KTQ_FAIL_ALLOCATION=N), every malloc, calloc and realloc fails, as
// when the system has no more to give. Each request can so be made the
// first to fail, wherever the program asks, whatever the heap's layout.
// With N = 0 nothing fails, and the requests made are counted into the
// file KTQ_ALLOCATION_COUNT names when the program ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {

long requests = 0;

bool this_one_fails() {
    // getenv takes no memory; read each time, as nothing may be kept
    // before the C library has set the environment up.
    const char* n = std::getenv("KTQ_FAIL_ALLOCATION");
    if (n == nullptr) return false;
    ++requests;
    if (std::atol(n) == 0 || requests < std::atol(n)) return false;
    errno = ENOMEM;
    return true;
}

__attribute__((destructor)) void write_count() {
    const char* path = std::getenv("KTQ_ALLOCATION_COUNT");
    if (path == nullptr) return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld", requests);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, text, static_cast<std::size_t>(n)) != n) errno = EIO;
    close(fd);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return this_one_fails() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) {
    return this_one_fails() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) { return this_one_fails() ? nullptr : __libc_realloc(p, size); }
}
