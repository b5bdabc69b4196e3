// The first step for a key press: what the terminal's bytes say was
// pressed (which key, with which of Shift, Ctrl and Alt), before it becomes
// a PC keyboard's key word (screen/key_map.h).
#pragma once
#include <cstddef>
#include <cstdint>

// Terminal families whose function-key sequences disagree.
enum class key_flavour : uint8_t { xterm, rxvt, linux_console };

// The flavour for a terminal type name such as "rxvt-unicode" or "linux".
key_flavour key_flavour_for(const char* term);

// A key: 0x00 to 0xFF a character as typed (ASCII and its control bytes,
// 0x80 to 0xFF in code page 437), then the keys that have sequences.
enum key_id : uint16_t {
    key_last_char = 0xFF,
    // The grey cursor block, and keypad 5 with Num Lock off.
    key_up, key_down, key_left, key_right, key_home, key_end, key_pgup, key_pgdn, key_ins, key_del, key_center,
    key_f1, key_f2, key_f3, key_f4, key_f5, key_f6, key_f7, key_f8, key_f9, key_f10, key_f11, key_f12,
    key_backtab,  // Shift+Tab
    // The keypad in application mode; the digits run from key_pad_0 to key_pad_9.
    key_pad_enter, key_pad_star, key_pad_plus, key_pad_minus, key_pad_dot, key_pad_slash,
    key_pad_0, key_pad_9 = key_pad_0 + 9,
    key_none,  // a sequence or character that stands for no PC key
    key_count,
    // The bytes so far may be the start of a longer sequence: wait for more.
    key_incomplete = key_count,
    // Bytes the terminal sends that no key press made: a mouse report, a
    // paste's start or end marker. Taken whole, and no key.
    key_no_press,
};

constexpr key_id key_char(uint8_t c) { return static_cast<key_id>(c); }

// Modifiers, with the values of xterm's modifier parameter less one.
constexpr uint8_t key_shift = 1;
constexpr uint8_t key_alt = 2;
constexpr uint8_t key_ctrl = 4;

struct key_event {
    key_id key;
    uint8_t mods;        // key_shift | key_alt | key_ctrl
    std::size_t length;  // bytes of the press; 0 while key_incomplete
};

// The first key press in bytes[0..n), n >= 1. With at_end false, a start
// of a longer sequence gives key_incomplete; with at_end true (no more bytes
// are coming) every press is complete and takes at least one byte.
key_event key_read_event(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour);
