/*
 * Changes signal dispositions through sigaction, and ends or stops the process by a signal's own
 * default action. Nothing here keeps state of its own: a saved disposition travels in the caller's
 * record.
 */
#include "platform/host_signal.h"

#include <unistd.h>

int host_last_signal() { return SIGRTMAX; }

bool host_signal_ends_catchable(int sig) {
    // SIGSTOP, equally uncatchable, drops out through the kept list below.
    if (sig < 1 || sig > host_last_signal() || sig == SIGKILL) return false;
    for (const int kept : host_signals_kept) {
        if (kept == sig) return false;
    }
    return true;
}

bool host_catch_signal(int sig, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    return true;
}

void host_raise_default(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    // Within its own handler sig is normally blocked, so raise would leave it pending; unblocked,
    // it acts before raise returns.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void host_end_by_signal(int sig) {
    host_raise_default(sig);
    // A signal whose default is not to end the process: end it all the same.
    _exit(128 + sig);
}

host_signal_saved host_save_signal(int sig) {
    host_signal_saved saved{sig, {}};
    sigaction(sig, nullptr, &saved.action);
    return saved;
}

void host_restore_signal(const host_signal_saved& saved) { sigaction(saved.sig, &saved.action, nullptr); }
