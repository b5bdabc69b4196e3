// A program on a real pseudo-terminal, driven as a person would drive it:
// what it shows is read from the terminal, keys are typed into it.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

struct pty_options {
    std::string cwd;
    std::string stdout_path;  // standard output to this file instead of the terminal
    std::string stdin_path;   // standard input from this file instead of the terminal
    // Run it as a shell runs a job: in a process group of its own in the
    // foreground, under a parent in the same session, so that Ctrl-Z stops it.
    bool as_job = false;
    // Standard output to a pipe whose reading end the test holds, or closed.
    bool stdout_pipe = false;
    bool stdout_closed = false;
    int stdout_pipe_size = 0;  // that pipe's capacity in bytes; 0: the system's
    // The window; 0 and 0 for a terminal that does not know its size.
    int rows = 24;
    int columns = 80;
    // The locale (LC_ALL) the program runs in; empty: the tests' own.
    std::string locale;
};

// Owns the terminal and the program: whatever still runs is ended and
// the terminal closed when the session goes.
struct pty_session {
    pid_t pid = -1;      // the terminal's session leader; -1 once it ended
    pid_t job = -1;      // the program itself
    int master = -1;
    int out_read = -1;   // the reading end of standard output's pipe
    std::string slave_path;  // the terminal's name, as the program opens it
    std::string screen;  // everything the terminal was given to show
    termios initial{};   // the terminal's modes before the program started
    pty_session() = default;
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;
    ~pty_session();
};

bool pty_start(pty_session* s, const std::vector<std::string>& argv, const pty_options& options);
// Reads what the terminal shows until text has appeared count times in
// all; false when it has not within the given seconds.
bool pty_wait_for(pty_session* s, const std::string& text, int count, double seconds);
// Reads what the terminal shows until the program has set the terminal's
// modes for reading keys; false when it has not within the given seconds.
bool pty_wait_key_modes(pty_session* s, double seconds);
// How many bytes process pid has read in all, as /proc counts them; -1
// once it is gone.
long pty_bytes_read(pid_t pid);
// Reads what the terminal shows until process pid has read at least
// bytes_read bytes in all and sleeps waiting for input (in poll or ppoll),
// or is stopped or has ended, and then what it showed before: what it was
// given is taken and answered. False when that does not happen within the
// given seconds.
bool pty_wait_idle(pty_session* s, pid_t pid, long bytes_read, double seconds);
// Waits until process pid is stopped; false when it is not within the
// given seconds.
bool pty_wait_stopped(pid_t pid, double seconds);
// The newest child of process pid (a shell's job); -1 when it has none
// within the given seconds.
pid_t pty_child_of(pid_t pid, double seconds);
// Reads whatever comes within the given seconds.
void pty_read_for(pty_session* s, double seconds);
void pty_type(pty_session* s, const std::string& bytes);
termios pty_modes(const pty_session* s);
bool same_modes(const termios& a, const termios& b);
// Reads to the end and waits for the program: its exit status, or -1 with
// *signal set when a signal ended it.
int pty_finish(pty_session* s, double seconds, int* signal);
// Gives the terminal a new window size; the program hears of it as from a
// terminal emulator.
void pty_resize(pty_session* s, int rows, int columns);
// Whether a locale can be used here; the tests that need one skip without.
bool locale_available(const std::string& name);
int count_of(const std::string& text, const std::string& part);
// The screen without the sequences of a paste marking (asked about, set
// and reset), which show nothing: the text as the user sees it.
std::string without_paste_marking(const std::string& screen);
