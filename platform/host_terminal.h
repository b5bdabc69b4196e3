// The terminal: whether a stream goes to one, the size of its window, and
// the modes a program sets on it to read keys, which are put back however
// the run ends.
#pragma once
#include <termios.h>

#include <cstdio>

// Whether a stream goes to a terminal.
bool host_is_terminal(std::FILE* stream);
// Writes all of text to the terminal at fd, as far as it takes it; safe in
// a signal handler.
void host_write_terminal(int fd, const char* text, std::size_t n);

// Whether a stream goes to a pipe or a socket: to a program that runs at
// the same time and reads it as it comes (a pager, grep), and may read the
// terminal's keys meanwhile. Some shells (ksh93) join a pipeline with
// sockets, and a remote command without a terminal writes to one.
bool host_goes_to_program(std::FILE* stream);

// The window of the terminal a stream goes to, in rows and columns; 0 and
// 0 when it is no terminal or the terminal does not say.
struct host_window {
    int rows = 0;
    int columns = 0;
};
host_window host_window_size(std::FILE* stream);

// The terminal's type as the environment names it (TERM); null when unset.
const char* host_terminal_type();

// Opens the controlling terminal for reading keys, at a descriptor above
// the standard ones and closed on exec, so that it never stands in for a
// closed standard stream: the descriptor, or -1 when there is none.
int host_open_controlling_terminal();

// What a program changes in the terminal's modes to read keys or a line:
// the input and local flags it clears, the local flags it sets, the read's
// minimum and timer, and whether what was typed before is dropped. Applied
// to the modes the terminal has at that moment, and only these fields are
// put back at the end.
struct host_mode_change {
    tcflag_t iflag_off = 0;
    tcflag_t lflag_off = 0;
    tcflag_t lflag_on = 0;
    cc_t vmin = 1;
    cc_t vtime = 0;
    bool drop_typed_ahead = false;
};

// One owner of the terminal's modes for the whole program: the keys of
// the pauses and the password prompt alike set theirs through it, and it
// alone puts them back, at a stop as at the end.

// Arranges keys on the terminal fd (from host_open_controlling_terminal):
// the modes are set now when the process is in the terminal's foreground,
// else once it is brought there; they are put back at the end of the run,
// at a stop and on every signal that ends the run, and set again after a
// stop once the process is back in the foreground. False, and nothing
// set, when the modes cannot be read or their return cannot be arranged.
bool host_set_key_modes(int fd, const host_mode_change& change);
// The modes of a prompt that reads a line, for as long as it waits: set
// now in the foreground, put back at a stop (SIGTSTP, SIGTTIN, SIGTTOU,
// caught for the while) before the process stops, and set again once it
// continues in front; host_terminal_returns moves once the modes are set
// again, so that the prompt asks again. The signals that end the run stay the prompt's: it ends
// the modes before it lets one take its course. False, and nothing set,
// when the modes cannot be read or another owner holds the terminal.
bool host_begin_prompt_modes(int fd, const host_mode_change& change);
// Puts the prompt's modes back and the stop and continue as they were.
void host_end_prompt_modes();
// Sets the modes again when they are not set, or no longer (something
// changed the modes since: those are then what is put back), and the
// process is in the terminal's foreground. False while the process is in the background,
// where the terminal is not its own to change or to read.
bool host_hold_key_modes();
// Puts back the modes found, unless another program has set modes of its
// own on the terminal since (those stay) or the process is in the
// background; a paste marking asked for is put back as found too. Safe in
// a signal handler.
void host_restore_modes();
// How often the terminal was given back after a stop: when the count
// moves, what was on its last line may need showing again.
unsigned host_terminal_returns();
// How often the process was continued after a stop, its own or one sent
// from outside: when the count moves, the terminal's modes may be another's.
unsigned host_terminal_continues();

// A prompt is about to be shown and to wait on the terminal's last line
// (a pause's, a password's): from now on a stop ends its line first, so that the shell's lines and the prompt
// shown again each start a line of their own. With mark_pastes the
// terminal is asked to mark pastes (bracketed paste) while it waits, so
// that a paste reaches the reader as one, and the first time it is also
// asked whether it marked them before (DECRQM), which is what is put back.
void host_terminal_wait_begins(bool mark_pastes);
// The prompt no longer waits: the paste marking as found.
void host_terminal_wait_ends();
// The terminal's reply to that question (DECRPM): whether it marked pastes.
void host_terminal_marked_pastes(bool on);
// Milliseconds left for that reply to come: 0 once it came, or was never
// asked for, or its time is up (then the marking is put back off, as a
// shell expects it: it sets its own at its next prompt).
int host_terminal_reply_wait_ms();
