#include "platform/host_threads.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_clock.h"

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

// A helper's stack: ours, but never below the least the system starts a
// thread on (arm64 wants 128 KiB, where amd64 takes 16).
std::size_t helper_stack_size() {
    const long least = sysconf(_SC_THREAD_STACK_MIN);
    return least > 0 && static_cast<std::size_t>(least) > host_helper_stack ? static_cast<std::size_t>(least)
                                                                             : host_helper_stack;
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
    const std::size_t each = guard + ((helper_stack_size() + guard - 1) / guard) * guard;
    // Short of address space (a run limited to a few MiB), fewer stacks:
    // half as many helpers still await half as many answers at once.
    void* block = MAP_FAILED;
    for (; helpers > 0; helpers /= 2) {
        block = mmap(nullptr, each * static_cast<std::size_t>(helpers), PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block != MAP_FAILED) break;
    }
    pthread_attr_t attr;
    if (block != MAP_FAILED && pthread_attr_init(&attr) == 0) {
        char* base = static_cast<char*>(block);
        for (; started < helpers; ++started) {
            char* stack = base + each * static_cast<std::size_t>(started) + guard;
            if (mprotect(stack, each - guard, PROT_READ | PROT_WRITE) != 0) break;
            if (pthread_attr_setstack(&attr, stack, each - guard) != 0) break;
            if (host_start_thread(&threads[started], &attr, run_helper, &call) != 0) break;
        }
        pthread_attr_destroy(&attr);
    }

    work(arg);
    for (int k = 0; k < started; ++k) pthread_join(threads[k], nullptr);
    if (block != MAP_FAILED) munmap(block, each * static_cast<std::size_t>(helpers));
    return started;
}

bool host_start_aside(void* (*work)(void*), void* arg, pthread_t* thread) {
    pthread_t t;
    if (host_start_thread(&t, nullptr, work, arg) != 0) return false;
    if (thread != nullptr) {
        *thread = t;
    } else {
        pthread_detach(t);
    }
    return true;
}

host_handover::host_handover() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&wake, &attr);
    pthread_condattr_destroy(&attr);
}

host_handover::~host_handover() {
    pthread_cond_destroy(&wake);
    pthread_mutex_destroy(&lock);
}

bool host_wait_until(host_handover& h, int64_t deadline_ns, const bool* done) {
    constexpr int64_t second_ns = 1000000000;
    while (!*done) {
        // What is left is the program clock's to say; the condition waits
        // that long on the system's monotonic clock.
        const int64_t left = deadline_ns - host_monotonic_ns();
        if (left <= 0) return *done;
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        const int64_t ns = static_cast<int64_t>(at.tv_nsec) + left % second_ns;
        at.tv_sec += static_cast<time_t>(left / second_ns + ns / second_ns);
        at.tv_nsec = static_cast<long>(ns % second_ns);
        const int r = pthread_cond_timedwait(&h.wake, &h.lock, &at);
        if (r != 0 && r != ETIMEDOUT && r != EINTR) return *done;
    }
    return true;
}
