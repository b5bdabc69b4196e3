/*
 * Spreads one piece of work over short-lived threads and the caller. host_run_helpers carves one
 * mapping into guarded stacks, starts a thread on each, works alongside them, then joins them
 * before it unmaps. The threads share a call record on the caller's stack, another reason why the
 * joins must come before the return.
 */
#include "platform/host_threads.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

int (*host_start_thread)(pthread_t* thread, const pthread_attr_t* attr, void* (*work)(void*),
                         void* arg) = pthread_create;

namespace {

int cpus_of_this_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

struct helper_call {
    void (*work)(void*);
    void* arg;
};

void* run_helper(void* call) {
    const helper_call* c = static_cast<const helper_call*>(call);
    c->work(c->arg);
    return nullptr;
}

std::size_t page_size() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

int (*host_usable_cpus)() = cpus_of_this_process;

int host_run_helpers(int helpers, void (*work)(void*), void* arg) {
    if (helpers > host_helpers_most) helpers = host_helpers_most;
    helper_call call{work, arg};
    pthread_t threads[host_helpers_most];
    int started = 0;

    // The stacks are ours, in one mapping with an inaccessible page below
    // each, and unmapped at the end: the C library would keep stacks it
    // made for the threads to come, and a run has no more threads to come.
    const std::size_t guard = page_size();
    // The stack is rounded up to whole pages: with 4096-byte pages and 32 KiB stacks, each is 4096
    // + 32768 = 36864 bytes.
    const std::size_t each = guard + ((host_helper_stack + guard - 1) / guard) * guard;
    void* block = MAP_FAILED;
    if (helpers > 0) {
        block = mmap(nullptr, each * static_cast<std::size_t>(helpers), PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    pthread_attr_t attr;
    if (block != MAP_FAILED && pthread_attr_init(&attr) == 0) {
        char* base = static_cast<char*>(block);
        for (; started < helpers; ++started) {
            char* stack = base + each * static_cast<std::size_t>(started) + guard;
            // Only the part above the guard page becomes accessible; a stack growing down past its
            // end faults instead of reaching its neighbour.
            if (mprotect(stack, each - guard, PROT_READ | PROT_WRITE) != 0) break;
            if (pthread_attr_setstack(&attr, stack, each - guard) != 0) break;
            // The count grows only after a successful start, so the joins below touch real threads
            // only.
            if (host_start_thread(&threads[started], &attr, run_helper, &call) != 0) break;
        }
        pthread_attr_destroy(&attr);
    }

    work(arg);
    for (int k = 0; k < started; ++k) pthread_join(threads[k], nullptr);
    if (block != MAP_FAILED) munmap(block, each * static_cast<std::size_t>(helpers));
    return started;
}
