// The first step for a key press: what the terminal's bytes say was
// pressed (which key, with which of Shift, Ctrl and Alt), before it becomes
// a PC keyboard's key word (screen/key_map.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host_key_source.h"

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
    key_none,  // a sequence or character that stands for no PC key; a paste
    key_count,
};

constexpr key_id key_char(uint8_t c) { return static_cast<key_id>(c); }

// Modifiers, with the values of xterm's modifier parameter less one.
constexpr uint8_t key_shift = 1;
constexpr uint8_t key_alt = 2;
constexpr uint8_t key_ctrl = 4;

// What the first bytes are: a key press (which key, which modifiers), no
// key (bytes the terminal sends of its own: mouse and focus reports,
// replies to queries, a paste's end marker), or the start of something
// longer. A paste is one press: its start marker is the press, and the
// text up to its end marker runs on after it.
struct key_event {
    host_key_answer answer = host_key_answer::incomplete;
    key_id key = key_none;  // of a key
    uint8_t mods = 0;       // key_shift | key_alt | key_ctrl
    std::size_t length = 0; // bytes taken; 0 while incomplete
    host_key_run_on run_on = host_key_run_on::nothing;
    host_key_reply reply = host_key_reply::none;  // of no key: what a reply says of the terminal's modes
};

// The first unit in bytes[0..n), n >= 1, where within says what the bytes
// still belong to (the run_on of the unit before). With at_end false, a
// start of something longer is incomplete; with at_end true (no more bytes
// came) every unit is complete and takes at least one byte.
key_event key_read_event(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour,
                         host_key_run_on within = host_key_run_on::nothing);
