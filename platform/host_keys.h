// The stand-in for the BIOS keyboard service and the DOS Ctrl-Break
// services: keys from the user's terminal, Ctrl-C as Ctrl-Break.
#pragma once
#include <cstddef>
#include <cstdint>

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

// Keyboard status flags 3 of the BIOS data area: an enhanced keyboard.
inline constexpr uint8_t bios_kbflags3_enhanced = 0x10;

// How the bytes a terminal sends become key words: the keyboard module
// knows the keys and hands its decoder to the key source with each
// request for a key. It takes the first key of bytes[0..n), n >= 1, and gives the bytes it took,
// or host_key_incomplete while more may come (at_end false only). Bytes
// that no key press made (a mouse report, a paste marker) are taken with
// *key host_key_no_press, and no key is delivered for them.
using host_key_decoder = std::size_t (*)(const uint8_t* bytes, std::size_t n, bool at_end, uint16_t* key);
inline constexpr std::size_t host_key_incomplete = 0;
inline constexpr uint16_t host_key_no_press = 0xFFFF;  // no key word a BIOS gives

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
};

// The services on the controlling terminal.
extern const host_key_services host_terminal_keys;


// The shift flags as the BIOS lays them out, from the Linux console's
// keyboard state; 0 where the terminal cannot tell.
uint16_t host_shift_flags(int tty_fd);

// DOS looks for Ctrl-C at each write to the console: a Ctrl-C typed since
// the last look runs the break routine in force. Costs no system call.
void host_break_at_write();
