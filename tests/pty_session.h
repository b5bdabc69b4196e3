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
};

struct pty_session {
    pid_t pid = -1;      // the terminal's session leader
    pid_t job = -1;      // the program itself
    int master = -1;
    std::string screen;  // everything the terminal was given to show
    termios initial{};   // the terminal's modes before the program started
};

bool pty_start(pty_session* s, const std::vector<std::string>& argv, const pty_options& options);
// Reads what the terminal shows until text has appeared count times in
// all; false when it has not within the given seconds.
bool pty_wait_for(pty_session* s, const std::string& text, int count, double seconds);
// Reads what the terminal shows until the program has set the terminal's
// modes for reading keys; false when it has not within the given seconds.
bool pty_wait_key_modes(pty_session* s, double seconds);
// Reads whatever comes within the given seconds.
void pty_read_for(pty_session* s, double seconds);
void pty_type(pty_session* s, const std::string& bytes);
termios pty_modes(const pty_session* s);
bool same_modes(const termios& a, const termios& b);
// Reads to the end and waits for the program: its exit status, or -1 with
// *signal set when a signal ended it.
int pty_finish(pty_session* s, double seconds, int* signal);
void pty_close(pty_session* s);
int count_of(const std::string& text, const std::string& part);
