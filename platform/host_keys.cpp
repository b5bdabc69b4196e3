#include "platform/host_keys.h"

#include <signal.h>

#include "platform/host_shift_flags.h"
#include "platform/host_signal.h"
#include "platform/host_terminal.h"

namespace {

void default_break();

// What the DOS break services keep, and what the BIOS key test remembers.
struct dos_keys {
    bool found_none = false;     // the last key test found no key, and none was read since
    uint8_t break_check = 0;
    host_break_routine break_vector = default_break;
};

dos_keys dos;

// Ends the program as Ctrl-C ends it, the terminal as it was found.
void default_break() {
    host_restore_modes();
    host_end_by_signal(SIGINT);
}

// The standard functions know no grey keys and none of the keys that
// only an enhanced keyboard has.
bool standard_view(uint16_t* w) {
    const uint8_t scan = bios_key_scan(*w);
    if (scan > bios_last_standard_scan) return false;
    if (bios_key_char(*w) == bios_grey_char && scan != 0) *w = bios_key_word(scan, bios_extended_char);
    return true;
}

// The first key that the function set knows; those it does not know are
// dropped.
bool front_word(bool enhanced, uint16_t* w) {
    while (host_key_source_front(w)) {
        if (enhanced || standard_view(w)) return true;
        host_key_source_take();
    }
    return false;
}

uint16_t bios_keyboard(uint8_t function, host_key_decoder decode, bool* waiting) {
    const bool enhanced = (function & bios_enhanced) != 0;
    uint16_t w = 0;
    switch (function & ~bios_enhanced) {
        case bios_read_key:
            for (;;) {
                host_key_source_pump(-1, decode);
                if (front_word(enhanced, &w)) {
                    dos.found_none = false;
                    host_key_source_take();
                    return w;
                }
                // Without a terminal no key ever comes: the wait ends at once.
                if (host_key_source_fd() < 0) return 0;
            }
        case bios_key_ready: {
            // A test that follows a test that found nothing is a loop
            // waiting for a key: it sleeps until a key or a signal comes.
            host_key_source_pump(dos.found_none ? -1 : 0, decode);
            bool ready = front_word(enhanced, &w);
            dos.found_none = !ready;
            if (!ready && host_key_source_fd() < 0) ready = true;  // nothing to wait for
            if (waiting != nullptr) *waiting = ready;
            return ready ? w : 0;
        }
        case bios_shift_state: {
            host_key_source_open();
            const uint16_t flags = host_shift_flags(host_key_source_fd());
            return enhanced ? flags : static_cast<uint16_t>(flags & bios_standard_shift_flags);
        }
        default:
            return 0;
    }
}

uint8_t bios_kbflags3() { return bios_kbflags3_enhanced; }  // the keyboard counts as enhanced

// A break noticed runs the routine in force.
void act_on_break() {
    if (host_key_source_take_break()) dos.break_vector();
}

// Ctrl-C comes as a signal, not as a byte: the look for it reads no key,
// which stays on the terminal until a pause takes it.
void dos_input_status() {
    host_key_source_open();
    act_on_break();
}

uint8_t dos_get_break_check() { return dos.break_check; }
void dos_set_break_check(uint8_t on) { dos.break_check = on != 0 ? 1 : 0; }
host_break_routine dos_get_break_vector() { return dos.break_vector; }
void dos_set_break_vector(host_break_routine routine) {
    host_key_source_open();
    dos.break_vector = routine;
}

}  // namespace

void host_break_at_write() {
    if (!host_key_source_opened()) return;  // Ctrl-C still has its default, which ends the run
    act_on_break();
}

const host_key_services host_terminal_keys = {
    bios_keyboard, bios_kbflags3, dos_input_status, dos_get_break_check, dos_set_break_check,
    dos_get_break_vector, dos_set_break_vector, host_key_source_wait_begins, host_key_source_wait_ends,
};
