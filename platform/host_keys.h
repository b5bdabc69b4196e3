// The stand-in for the BIOS keyboard service and the DOS Ctrl-Break
// services, over the terminal's key source (platform/host_key_source.h):
// keys from the user's terminal, Ctrl-C as Ctrl-Break.
#pragma once
#include <cstdint>

#include "platform/host_key_source.h"

// BIOS keyboard functions (interrupt 16h). The enhanced ones are the
// standard ones with bios_enhanced set.
inline constexpr uint8_t bios_read_key = 0x00;     // wait for a key and remove it
inline constexpr uint8_t bios_key_ready = 0x01;    // test for a waiting key, which stays
inline constexpr uint8_t bios_shift_state = 0x02;  // the shift flags
inline constexpr uint8_t bios_enhanced = 0x10;
inline constexpr uint8_t bios_enhanced_read_key = bios_enhanced | bios_read_key;
inline constexpr uint8_t bios_enhanced_key_ready = bios_enhanced | bios_key_ready;
inline constexpr uint8_t bios_enhanced_shift_state = bios_enhanced | bios_shift_state;
static_assert(bios_enhanced_read_key == 0x10 && bios_enhanced_key_ready == 0x11 && bios_enhanced_shift_state == 0x12);

// A key word: the scan code in the high byte, the character code in the
// low one. Extended keys have the character code 0 and, under the
// enhanced functions, the grey keys 0xE0.
constexpr uint8_t bios_key_scan(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t bios_key_char(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
constexpr uint16_t bios_key_word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }
inline constexpr uint8_t bios_extended_char = 0x00;
inline constexpr uint8_t bios_grey_char = 0xE0;
static_assert(bios_key_scan(0x4BE0) == 0x4B && bios_key_char(0x4BE0) == bios_grey_char && bios_key_word(0x4B, 0xE0) == 0x4BE0);
// The last scan code the standard functions deliver; the keys past it are
// an enhanced keyboard's own.
inline constexpr uint8_t bios_last_standard_scan = 0x84;
// The standard function gives the low byte of the shift flags alone.
inline constexpr uint16_t bios_standard_shift_flags = 0x00FF;

// Keyboard status flags 3 of the BIOS data area: an enhanced keyboard.
inline constexpr uint8_t bios_kbflags3_enhanced = 0x10;

// What runs when a break is noticed: the interrupt 23h handler.
using host_break_routine = void (*)();

struct host_key_services {
    // BIOS keyboard functions 00h/10h (wait for a key and remove it: the
    // key word), 01h/11h (*waiting set when a key waits, which stays; the
    // key word) and 02h/12h (the shift flags); the terminal's bytes become
    // key words through decode.
    uint16_t (*bios_keyboard)(uint8_t function, host_key_decoder decode, bool* waiting);
    // Keyboard status flags 3 of the BIOS data area; bit 4 an enhanced keyboard.
    uint8_t (*bios_kbflags3)();
    // DOS standard-input status, made for its break check: a pending
    // break runs the break routine in force.
    void (*dos_input_status)();
    // DOS Ctrl-Break checking state, 0 or 1.
    uint8_t (*dos_get_break_check)();
    void (*dos_set_break_check)(uint8_t on);
    // The break routine in force.
    host_break_routine (*dos_get_break_vector)();
    void (*dos_set_break_vector)(host_break_routine routine);
    // A pause: before its prompt is shown the terminal is made ready (its
    // modes set, a stop and a continue handled from then on, pastes
    // marked); after the key, the wait ends (the marking as found), the
    // terminal's bytes read through decode.
    void (*pause_begins)();
    void (*pause_ends)(host_key_decoder decode);
};

// The services on the controlling terminal.
extern const host_key_services host_terminal_keys;

// DOS looks for Ctrl-C at each write to the console: a Ctrl-C typed since
// the last look runs the break routine in force. Costs no system call.
void host_break_at_write();
