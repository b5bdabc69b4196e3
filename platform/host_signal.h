// One way to catch a signal, for every part that must clean up before a
// signal ends the run: the terminal's modes, a print job being sent.
#pragma once
#include <signal.h>

// A number a signal handler may store and the run read, such as the
// signal caught.
using host_signal_flag = volatile sig_atomic_t;

// The signals whose default action leaves the process alive: ignored
// (CHLD, URG, WINCH), continuing it (CONT) or stopping it (STOP, TSTP,
// TTIN, TTOU). Every other signal, real-time ones included, ends the
// process by default.
inline constexpr int host_signals_kept[] = {SIGCHLD, SIGURG, SIGWINCH, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU};

// The highest signal number; real-time signals run up to it.
int host_last_signal();

// Whether sig (1 to host_last_signal()) ends the process by default and
// can be caught: every signal but those kept alive above and SIGKILL.
bool host_signal_ends_catchable(int sig);

// Catches sig with handler, restarting interrupted calls, unless whoever
// started the program has it ignored: what they ignore stays ignored.
// False when it was left ignored.
bool host_catch_signal(int sig, void (*handler)(int));

// Lets sig take its default action now, as if it had never been caught:
// a stop stops the process here and returns once it is continued. Safe in
// a signal handler; the signal is left at its default.
void host_raise_default(int sig);

// Ends the process by sig with its default action, as if it had never been
// caught, so that the parent sees the signal (130 for Ctrl-C in a shell).
// Safe in a signal handler.
[[noreturn]] void host_end_by_signal(int sig);

// A signal's handling as it was before a part caught it for a while, to
// be put back as it was once that part is done.
struct host_signal_saved {
    int sig;
    struct sigaction action;
};
host_signal_saved host_save_signal(int sig);
void host_restore_signal(const host_signal_saved& saved);
