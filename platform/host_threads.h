// Helper threads for work that waits on the system (files a cache does not
// hold, a share that answers slowly): a few threads at once, each on a
// small stack of its own, given back when the work is done.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "platform/host_sanitizer.h"

// Most helpers one call starts, and the stack each gets: the work they do
// is a few system calls, and their stacks must fit, all together, in the
// address space of a run limited to a few MiB (with less, fewer start). On
// a share each helper awaits one answer at a time: 200 files took 28
// answers' time on 32 helpers, 20 on 64 (a FUSE share answering after 1 ms
// or after 10 ms).
inline constexpr int host_helpers_most = 64;
// A checker's frames are larger, and ThreadSanitizer keeps the thread's
// own storage (about 900 KiB of it) at the top of a stack it is given: with
// a stack too small a helper would not start, and the checker would see no
// thread at all. The stacks are reserved, not committed: only the pages
// touched take memory.
inline constexpr std::size_t host_helper_stack = host_thread_sanitizer ? 2 * 1024 * 1024
                                                 : host_any_sanitizer   ? 512 * 1024
                                                                        : 32 * 1024;

// How a helper thread is started: pthread_create, or a stand-in.
extern int (*host_start_thread)(pthread_t* thread, const pthread_attr_t* attr, void* (*work)(void*), void* arg);

// How many CPUs this process may run on (sched_getaffinity), at least 1;
// or a stand-in.
extern int (*host_usable_cpus)();

// Runs work(arg) on up to helpers threads (at most host_helpers_most) and
// on the calling thread too, and returns when every one of them has
// returned: the number of threads that could be started, 0 when none
// (then the calling thread did all the work). work must take no memory
// from the heap, so that no thread needs an allocator's arena of its own.
int host_run_helpers(int helpers, void (*work)(void*), void* arg);

// Starts work(arg) on a thread of its own through host_start_thread:
// joinable into *thread when thread is not null, else left to end by
// itself. False when no thread can be had.
bool host_start_aside(void* (*work)(void*), void* arg, pthread_t* thread);

// A lock and a condition by which one thread hands another a result (an
// answer, the word to stop). Its timed waits count down the program's one
// clock, host_monotonic_ns.
struct host_handover {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake;
    host_handover();
    ~host_handover();
    host_handover(const host_handover&) = delete;
    host_handover& operator=(const host_handover&) = delete;
};

// Waits, h's lock held, until *done or until host_monotonic_ns reads
// deadline_ns: what *done then says.
bool host_wait_until(host_handover& h, int64_t deadline_ns, const bool* done);
