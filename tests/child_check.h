// Checks in a test's child process (a death test, or a process it forks):
// the first that fails writes its name where the parent sees it, the
// child's standard error that a death test shows with its failure, and
// ends the child. Only write and _Exit, so that a child of a fork may use
// it, and from a signal handler.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Where a failed check is told: a child that closes its standard error
// first keeps a copy of it here.
inline int child_check_fd = STDERR_FILENO;

inline void child_check(bool ok, const char* what) {
    if (ok) return;
    constexpr char failed[] = "failed check: ";
    (void)!write(child_check_fd, failed, sizeof failed - 1);
    (void)!write(child_check_fd, what, std::strlen(what));
    (void)!write(child_check_fd, "\n", 1);
    std::_Exit(1);
}
