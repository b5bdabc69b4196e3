// The programs' own memory: every request for memory that cannot be had,
// and every string or table asked to grow past what it can ever hold,
// ends the run with "Out of memory" and the scan's status, as a DOS
// program that found no room ended, and never with an exception. With no
// exception ever thrown the programs carry no exception machinery, and
// neither its emergency reserve, which the C++ runtime would otherwise
// take from the heap before main on every start.
//
// Only the programs are built with this file; the tests keep the
// library's own memory and exceptions.
#include <cstdlib>
#include <new>

#include "core/scan.h"

void* operator new(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) scan_out_of_memory();
    return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Where the standard containers of a program built without exceptions
// end when asked for more than they can hold (libstdc++ calls these
// instead of throwing): that is memory that cannot be had. A bad index
// or argument is a fault of the program, and ends it as abort does.
// These are libstdc++'s own throw points, so they are defined only
// against it; libc++ built without exceptions ends such a request with
// abort of its own, in its headers, and has nothing here to replace.
#if defined(_GLIBCXX_RELEASE)
namespace std {
void __throw_bad_alloc() { scan_out_of_memory(); }
void __throw_bad_array_new_length() { scan_out_of_memory(); }
void __throw_length_error(const char*) { scan_out_of_memory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std
#endif
