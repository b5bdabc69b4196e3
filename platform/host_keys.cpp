#include "platform/host_keys.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_signal.h"
#include "platform/host_terminal.h"

namespace {

// How long the rest of a sequence may take after an Esc.
constexpr int sequence_wait_ms = 100;

constexpr int byte_room = 256;
constexpr int key_room = 64;

void default_break();

struct terminal_keys {
    bool opened = false;
    int fd = -1;                 // the controlling terminal; -1 when there is none
    uint8_t bytes[byte_room];    // read, not yet decoded
    int byte_count = 0;
    uint16_t words[key_room];    // decoded, not yet taken
    int word_head = 0;
    int word_count = 0;
    int breaks_taken = 0;        // Ctrl-C signals turned into break keys
    bool break_pending = false;
    bool found_none = false;     // the last key test found no key, and none was read since
    uint8_t break_check = 0;
    host_break_routine break_vector = default_break;
};

terminal_keys term;

volatile sig_atomic_t break_signals = 0;
unsigned returns_seen = 0;  // returns to the foreground that a wait has ended for

// Ends the program as Ctrl-C ends it, the terminal as it was found.
void default_break() {
    host_restore_modes();
    host_end_by_signal(SIGINT);
}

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

void open_terminal() {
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
// Ctrl-C or a return to the foreground. Both signals are held from the
// look at what came so far to the sleep, so that neither can slip in
// between and leave the wait asleep.
bool wait_input(int timeout_ms) {
    sigset_t held;
    sigset_t old;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, &old);
    pollfd p{term.fd, POLLIN, 0};
    int r = 0;
    if (break_signals == term.breaks_taken && host_terminal_returns() == returns_seen) {
        const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &old);
    }
    returns_seen = host_terminal_returns();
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

// Turns the bytes read into key words; an Esc waits briefly for the rest
// of its sequence.
void decode_bytes(host_key_decoder decode) {
    while (term.byte_count > 0 && term.word_count < key_room) {
        uint16_t w = 0;
        std::size_t used = decode(term.bytes, static_cast<std::size_t>(term.byte_count), false, &w);
        if (used == host_key_incomplete) {
            if (term.fd >= 0 && term.byte_count < byte_room && wait_input(sequence_wait_ms)) {
                read_bytes();
                continue;
            }
            used = decode(term.bytes, static_cast<std::size_t>(term.byte_count), true, &w);
        }
        if (w != host_key_no_press) push_word(w);
        term.byte_count -= static_cast<int>(used);
        std::memmove(term.bytes, term.bytes + used, static_cast<std::size_t>(term.byte_count));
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

// Takes the next key from the terminal, waiting up to timeout_ms for it
// when none waits; a key already waiting costs no system call.
void pump(int timeout_ms, host_key_decoder decode) {
    open_terminal();
    take_breaks();
    decode_bytes(decode);  // what the last key left over
    if (term.fd >= 0 && term.word_count == 0 && in_front() && wait_input(timeout_ms)) {
        read_bytes();
        decode_bytes(decode);
    }
    take_breaks();
}

// The standard functions know no grey keys and none of the keys that
// only an enhanced keyboard has.
bool standard_view(uint16_t* w) {
    const uint8_t scan = static_cast<uint8_t>(*w >> 8);
    const uint8_t ch = static_cast<uint8_t>(*w & 0xFF);
    if (scan > 0x84) return false;
    if (ch == 0xE0 && scan != 0) *w = static_cast<uint16_t>(scan << 8);
    return true;
}

bool front_word(bool enhanced, uint16_t* w) {
    while (term.word_count > 0) {
        *w = term.words[term.word_head];
        if (enhanced || standard_view(w)) return true;
        term.word_head = (term.word_head + 1) % key_room;
        --term.word_count;
    }
    return false;
}

uint16_t bios_keyboard(uint8_t function, host_key_decoder decode, bool* waiting) {
    const bool enhanced = (function & bios_enhanced) != 0;
    uint16_t w = 0;
    switch (function & ~bios_enhanced) {
        case bios_read_key:
            for (;;) {
                pump(-1, decode);
                if (front_word(enhanced, &w)) {
                    term.found_none = false;
                    term.word_head = (term.word_head + 1) % key_room;
                    --term.word_count;
                    return w;
                }
                // Without a terminal no key ever comes: the wait ends at once.
                if (term.fd < 0) return 0;
            }
        case bios_key_ready: {
            // A test that follows a test that found nothing is a loop
            // waiting for a key: it sleeps until a key or a signal comes.
            pump(term.found_none ? -1 : 0, decode);
            bool ready = front_word(enhanced, &w);
            term.found_none = !ready;
            if (!ready && term.fd < 0) ready = true;  // nothing to wait for
            if (waiting != nullptr) *waiting = ready;
            return ready ? w : 0;
        }
        case bios_shift_state:
            open_terminal();
            return enhanced ? host_shift_flags(term.fd) : static_cast<uint16_t>(host_shift_flags(term.fd) & 0xFF);
        default:
            return 0;
    }
}

uint8_t bios_kbflags3() { return bios_kbflags3_enhanced; }  // the keyboard counts as enhanced

// Ctrl-C comes as a signal, not as a byte: the look for it reads no key,
// which stays on the terminal until a pause takes it.
void dos_input_status() {
    open_terminal();
    take_breaks();
    if (term.break_pending) {
        term.break_pending = false;
        term.break_vector();
    }
}

uint8_t dos_get_break_check() { return term.break_check; }
void dos_set_break_check(uint8_t on) { term.break_check = on != 0 ? 1 : 0; }
host_break_routine dos_get_break_vector() { return term.break_vector; }
void dos_set_break_vector(host_break_routine routine) {
    open_terminal();
    term.break_vector = routine;
}

}  // namespace

void host_break_at_write() {
    if (!term.opened) return;  // Ctrl-C still has its default, which ends the run
    take_breaks();
    if (term.break_pending) {
        term.break_pending = false;
        term.break_vector();
    }
}

uint16_t host_shift_flags(int tty_fd) {
    if (tty_fd < 0) return 0;
    char state = 6;  // TIOCLINUX subcode: the shift state
    if (ioctl(tty_fd, TIOCLINUX, &state) != 0) return 0;
    const unsigned s = static_cast<unsigned char>(state);
    uint16_t flags = 0;
    const bool sided = (s & ((1U << KG_SHIFTL) | (1U << KG_SHIFTR))) != 0;
    if ((s & (1U << KG_SHIFTR)) != 0) flags |= 0x01;
    if ((s & (1U << KG_SHIFTL)) != 0 || ((s & (1U << KG_SHIFT)) != 0 && !sided)) flags |= 0x02;
    if ((s & ((1U << KG_CTRL) | (1U << KG_CTRLL) | (1U << KG_CTRLR))) != 0) flags |= 0x04;
    if ((s & ((1U << KG_ALT) | (1U << KG_ALTGR))) != 0) flags |= 0x08;
    if ((s & (1U << KG_CTRLL)) != 0) flags |= 0x0100;
    if ((s & (1U << KG_ALT)) != 0) flags |= 0x0200;
    if ((s & (1U << KG_CTRLR)) != 0) flags |= 0x0400;
    if ((s & (1U << KG_ALTGR)) != 0) flags |= 0x0800;
    char leds = 0;
    if (ioctl(tty_fd, KDGKBLED, &leds) == 0) {
        if ((leds & LED_SCR) != 0) flags |= 0x10;
        if ((leds & LED_NUM) != 0) flags |= 0x20;
        if ((leds & LED_CAP) != 0) flags |= 0x40;
    }
    return flags;
}

const host_key_services host_terminal_keys = {
    bios_keyboard, bios_kbflags3, dos_input_status, dos_get_break_check, dos_set_break_check,
    dos_get_break_vector, dos_set_break_vector,
};
