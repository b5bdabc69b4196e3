// One way to catch a signal, for every part that must clean up before a
// signal ends the run: the terminal's modes, a print job being sent.
#pragma once
#include <signal.h>

// The signals whose default action ends the process.
inline constexpr int host_ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ,
                                              SIGUSR1, SIGUSR2, SIGVTALRM, SIGALRM, SIGPROF, SIGXCPU};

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
