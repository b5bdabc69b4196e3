#include "platform/host_key_source.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_signal.h"
#include "platform/host_terminal.h"

namespace {

// How long the rest of a sequence may take after an Esc.
constexpr int sequence_wait_ms = 100;
// How long the rest of a paste may take to come. A terminal writes a paste
// at once, a slow link in pieces; a paste whose end marker never comes is
// given up once no byte of it has come for this long.
constexpr int paste_wait_ms = 1000;

constexpr int byte_room = 256;
constexpr int key_room = 64;

struct terminal_keys {
    bool opened = false;
    int fd = -1;                 // the controlling terminal; -1 when there is none
    uint8_t bytes[byte_room]{};  // read, not yet decoded
    int byte_count = 0;
    uint16_t words[key_room]{};  // decoded, not yet taken
    int word_head = 0;
    int word_count = 0;
    int breaks_taken = 0;        // Ctrl-C signals turned into break keys
    bool break_pending = false;
    host_key_run_on within = host_key_run_on::nothing;  // what the bytes to come still belong to
};

constinit terminal_keys term;

volatile sig_atomic_t break_signals = 0;
unsigned returns_seen = 0;    // returns to the foreground that a wait has ended for
unsigned continues_seen = 0;  // continues after a stop that a wait has ended for

void on_interrupt(int) { break_signals = break_signals + 1; }

// Each key at once, unechoed and untranslated; output processing and the
// interrupt key stay as they are. A read returns at the first byte, as a
// pager's does; the timer after it (which a read of one byte never waits
// for) marks the modes as ours: a pager on the same terminal sets no timer
// for its keys, so its modes are never taken for these, and a pager that
// reads the terminal meanwhile still waits for its keys.
constexpr host_mode_change key_modes{
    .iflag_off = ICRNL | INLCR | IGNCR,
    .lflag_off = ICANON | ECHO | IEXTEN,
    .vmin = 1,
    .vtime = 1,
};

void push_word(uint16_t w) {
    if (term.word_count == key_room) return;  // a full buffer drops the key, as the BIOS does
    term.words[(term.word_head + term.word_count) % key_room] = w;
    ++term.word_count;
}

// Each Ctrl-C leaves a key word 0 in the buffer and a break to be noticed,
// as Ctrl-Break does on a PC.
void take_breaks() {
    const int signals = break_signals;
    while (term.breaks_taken != signals) {
        ++term.breaks_taken;
        push_word(0);
        term.break_pending = true;
    }
}

void lose_terminal() {
    host_restore_modes();
    close(term.fd);
    term.fd = -1;
}

// Waits for input up to timeout_ms (-1: for ever); false on a timeout, a
// Ctrl-C, a return to the foreground or a continue after a stop (whose
// modes may be the shell's). The signals are held from the look at what
// came so far to the sleep, so that none can slip in between and leave
// the wait asleep.
bool wait_input(int timeout_ms) {
    sigset_t held;
    sigset_t old;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &old);
    pollfd p{term.fd, POLLIN, 0};
    int r = 0;
    if (break_signals == term.breaks_taken && host_terminal_returns() == returns_seen &&
        host_terminal_continues() == continues_seen) {
        const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &old);
    }
    returns_seen = host_terminal_returns();
    continues_seen = host_terminal_continues();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
        lose_terminal();
        return false;
    }
    return r > 0;
}

// Reads one byte: no more is taken from the terminal than the key being
// read, so that keys typed beyond the last pause are left for the shell.
void read_bytes() {
    if (term.fd < 0 || term.byte_count == byte_room) return;
    const ssize_t n = read(term.fd, term.bytes + term.byte_count, 1);
    if (n > 0) {
        term.byte_count += static_cast<int>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        lose_terminal();  // hung up
    }
}

// How long the next byte may take: the rest of a paste, or of a sequence.
int next_byte_wait_ms() { return term.within == host_key_run_on::paste ? paste_wait_ms : sequence_wait_ms; }

// Waits for the next byte and reads it; false when none came in time.
bool read_next_byte() {
    if (term.fd < 0 || term.byte_count == byte_room || !wait_input(next_byte_wait_ms())) return false;
    read_bytes();
    return true;
}

// Turns the bytes read into key words; an Esc waits briefly for the rest
// of its sequence. What a unit starts (a paste, a reply) is read to its
// end before anything else, so that none of it is left to be read as keys
// at a later pause or by the shell.
void decode_bytes(host_key_decoder decode) {
    for (;;) {
        if (term.byte_count == 0) {
            if (term.within == host_key_run_on::nothing) return;
            if (!read_next_byte()) term.within = host_key_run_on::nothing;  // given up
            continue;
        }
        if (term.within == host_key_run_on::nothing && term.word_count == key_room) return;
        const auto n = static_cast<std::size_t>(term.byte_count);
        host_key_read read = decode(term.bytes, n, false, term.within);
        if (read.answer == host_key_answer::incomplete) {
            if (read_next_byte()) continue;
            read = decode(term.bytes, n, true, term.within);
        }
        if (read.answer == host_key_answer::key) push_word(read.word);
        if (read.reply != host_key_reply::none) host_terminal_marked_pastes(read.reply == host_key_reply::pastes_marked);
        term.within = read.run_on;
        term.byte_count -= static_cast<int>(read.length);
        std::memmove(term.bytes, term.bytes + read.length, static_cast<std::size_t>(term.byte_count));
    }
}

// Keys are read only in the terminal's foreground. In the background a
// read of the terminal stops the job (SIGTTIN), as it stops any program,
// until the shell brings it to the front and continues it; false then,
// and the next look sets the keys. Where the job cannot be stopped the
// read fails and the terminal is given up.
bool in_front() {
    if (host_hold_key_modes()) return true;
    read_bytes();
    return false;
}

}  // namespace

void host_key_source_open() {
    if (term.opened) return;
    term.opened = true;
    host_catch_signal(SIGINT, on_interrupt);
    const int fd = host_open_controlling_terminal();
    if (fd < 0) return;
    if (!host_set_key_modes(fd, key_modes)) {
        close(fd);
        return;
    }
    term.fd = fd;
}

bool host_key_source_opened() { return term.opened; }

int host_key_source_fd() { return term.fd; }

void host_key_source_pump(int timeout_ms, host_key_decoder decode) {
    host_key_source_open();
    take_breaks();
    decode_bytes(decode);  // what the last key left over
    if (term.fd >= 0 && term.word_count == 0 && in_front() && wait_input(timeout_ms)) {
        read_bytes();
        decode_bytes(decode);
    }
    take_breaks();
}

void host_key_source_wait_begins() {
    host_key_source_open();
    if (term.fd >= 0) host_terminal_wait_begins(true);
}

void host_key_source_wait_ends(host_key_decoder decode) {
    // Only while the ring is empty does a look read the terminal.
    for (int left = host_terminal_reply_wait_ms(); left > 0 && term.fd >= 0 && term.word_count == 0;
         left = host_terminal_reply_wait_ms()) {
        host_key_source_pump(left, decode);
    }
    host_terminal_wait_ends();
}

bool host_key_source_front(uint16_t* word) {
    if (term.word_count == 0) return false;
    *word = term.words[term.word_head];
    return true;
}

void host_key_source_take() {
    if (term.word_count == 0) return;
    term.word_head = (term.word_head + 1) % key_room;
    --term.word_count;
}

bool host_key_source_take_break() {
    take_breaks();
    if (!term.break_pending) return false;
    term.break_pending = false;
    return true;
}
