// Helper threads for work that waits on the system (files a cache does not
// hold, a share that answers slowly): a few threads at once, each on a
// small stack of its own, given back when the work is done.
#pragma once
#include <pthread.h>

#include <cstddef>

// Most helpers one call starts, and the stack each gets: the work they do
// is a few system calls, and their stacks must fit, all together, in the
// address space of a run limited to a few MiB.
inline constexpr int host_helpers_most = 32;
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::size_t host_helper_stack = 128 * 1024;  // the sanitizer's frames are larger
#else
inline constexpr std::size_t host_helper_stack = 32 * 1024;
#endif

// How a helper thread is started: pthread_create, or a stand-in.
extern int (*host_start_thread)(pthread_t* thread, const pthread_attr_t* attr, void* (*work)(void*), void* arg);

// Runs work(arg) on up to helpers threads (at most host_helpers_most) and
// on the calling thread too, and returns when every one of them has
// returned: the number of threads that could be started, 0 when none
// (then the calling thread did all the work). work must take no memory
// from the heap, so that no thread needs an allocator's arena of its own.
int host_run_helpers(int helpers, void (*work)(void*), void* arg);
