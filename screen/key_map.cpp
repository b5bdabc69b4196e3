#include "screen/key_map.h"

#include <array>

namespace {

constexpr uint16_t word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// Scan code of the key that types each printable ASCII character on a US
// keyboard, indexed by character - 0x20.
constexpr uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};
static_assert(ascii_scan['a' - 0x20] == 0x1E && ascii_scan['z' - 0x20] == 0x2C && ascii_scan['~' - 0x20] == 0x29);
static_assert(ascii_scan['A' - 0x20] == ascii_scan['a' - 0x20] && ascii_scan['Z' - 0x20] == ascii_scan['z' - 0x20]);

// A key's words with each modifier; the BIOS gives Alt the first say, then
// Ctrl, then Shift.
struct key_words {
    uint16_t plain, shift, ctrl, alt;
};

// A key that gives the same word whatever is held with it.
constexpr key_words same(uint16_t w) { return {w, w, w, w}; }

// A character says its own Shift and Ctrl; only Alt changes its word.
constexpr key_words typed(uint16_t w, uint16_t alt) { return {w, w, w, alt}; }

struct key_row {
    key_id key;
    key_words words;
};

// The keys whose words follow no rule of the layout. Grey cursor keys carry
// 0xE0 and Shift leaves them as they are; Alt gives the enhanced BIOS's own
// codes. The keypad's keys in application mode give the same word with or
// without modifiers.
constexpr key_row listed_keys[] = {
    {key_char(0x00), typed(word(0x03, 0x00), key_unknown)},        // Ctrl+2
    {key_char(0x08), typed(word(0x23, 0x08), word(0x0E, 0))},      // Ctrl+H; Alt+Backspace
    {key_char(0x09), typed(word(0x0F, 0x09), word(0xA5, 0))},      // Tab
    {key_char(0x0A), typed(word(0x1C, 0x0A), word(0x1C, 0))},      // Ctrl+Enter
    {key_char(0x0D), typed(word(0x1C, 0x0D), word(0x1C, 0))},      // Enter
    {key_char(0x1B), typed(word(0x01, 0x1B), word(0x01, 0))},      // Esc
    {key_char(0x1C), typed(word(0x2B, 0x1C), key_unknown)},        // Ctrl+backslash
    {key_char(0x1D), typed(word(0x1B, 0x1D), key_unknown)},        // Ctrl+]
    {key_char(0x1E), typed(word(0x07, 0x1E), key_unknown)},        // Ctrl+6
    {key_char(0x1F), typed(word(0x0C, 0x1F), key_unknown)},        // Ctrl+minus
    {key_char(' '), typed(word(0x39, ' '), word(0x39, ' '))},      // Alt+space keeps its character
    {key_char('0'), typed(word(0x0B, '0'), word(0x81, 0))},        // Alt with the top row: own scan codes
    {key_char('-'), typed(word(0x0C, '-'), word(0x82, 0))},
    {key_char('='), typed(word(0x0D, '='), word(0x83, 0))},
    {key_char(0x7F), typed(word(0x0E, 0x08), word(0x0E, 0))},      // Backspace
    {key_up, {word(0x48, 0xE0), word(0x48, 0xE0), word(0x8D, 0xE0), word(0x98, 0)}},
    {key_down, {word(0x50, 0xE0), word(0x50, 0xE0), word(0x91, 0xE0), word(0xA0, 0)}},
    {key_left, {word(0x4B, 0xE0), word(0x4B, 0xE0), word(0x73, 0xE0), word(0x9B, 0)}},
    {key_right, {word(0x4D, 0xE0), word(0x4D, 0xE0), word(0x74, 0xE0), word(0x9D, 0)}},
    {key_home, {word(0x47, 0xE0), word(0x47, 0xE0), word(0x77, 0xE0), word(0x97, 0)}},
    {key_end, {word(0x4F, 0xE0), word(0x4F, 0xE0), word(0x75, 0xE0), word(0x9F, 0)}},
    {key_pgup, {word(0x49, 0xE0), word(0x49, 0xE0), word(0x84, 0xE0), word(0x99, 0)}},
    {key_pgdn, {word(0x51, 0xE0), word(0x51, 0xE0), word(0x76, 0xE0), word(0xA1, 0)}},
    {key_ins, {word(0x52, 0xE0), word(0x52, 0xE0), word(0x92, 0xE0), word(0xA2, 0)}},
    {key_del, {word(0x53, 0xE0), word(0x53, 0xE0), word(0x93, 0xE0), word(0xA3, 0)}},
    {key_center, {word(0x4C, 0), word(0x4C, 0), word(0x8F, 0), word(0x4C, 0)}},
    {key_f11, {word(0x85, 0), word(0x87, 0), word(0x89, 0), word(0x8B, 0)}},
    {key_f12, {word(0x86, 0), word(0x88, 0), word(0x8A, 0), word(0x8C, 0)}},
    {key_backtab, {word(0x0F, 0), word(0x0F, 0), word(0x94, 0), word(0xA5, 0)}},
    {key_pad_enter, same(word(0xE0, 0x0D))},
    {key_pad_star, same(word(0x37, '*'))},
    {key_pad_plus, same(word(0x4E, '+'))},
    {key_pad_minus, same(word(0x4A, '-'))},
    {key_pad_dot, same(word(0x53, '.'))},
    {key_pad_slash, same(word(0xE0, '/'))},
    {key_none, same(key_unknown)},
};

using key_table_t = std::array<key_words, key_count>;

// Every key's words: first the rules of the layout, then the listed keys.
constexpr key_table_t make_key_table() {
    key_table_t t{};
    // Printable ASCII: the key that types it; with Alt the scan code alone.
    for (int c = 0x21; c < 0x7F; ++c) {
        const uint8_t scan = ascii_scan[c - 0x20];
        t[c] = typed(word(scan, static_cast<uint8_t>(c)), word(scan, 0));
    }
    // Alt with the top row's digits 1 to 9 has scan codes of its own.
    for (int d = 1; d <= 9; ++d) t['0' + d].alt = word(static_cast<uint8_t>(0x77 + d), 0);
    // Ctrl+letter: the letter's key; Alt too is the letter's key.
    for (int c = 0x01; c <= 0x1A; ++c) {
        const uint8_t scan = ascii_scan['a' - 0x20 + c - 1];
        t[c] = typed(word(scan, static_cast<uint8_t>(c)), word(scan, 0));
    }
    // Beyond ASCII: a character typed with Alt and the keypad, no scan code.
    for (int c = 0x80; c <= 0xFF; ++c) t[c] = typed(word(0, static_cast<uint8_t>(c)), key_unknown);
    // F1 to F10 run in four blocks of scan codes: plain, Shift, Ctrl, Alt.
    for (int f = 0; f < 10; ++f) {
        const auto scan = [f](int block) { return word(static_cast<uint8_t>(block + f), 0); };
        t[key_f1 + f] = {scan(0x3B), scan(0x54), scan(0x5E), scan(0x68)};
    }
    // Keypad digits with Num Lock on.
    constexpr uint8_t pad_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int d = 0; d < 10; ++d) t[key_pad_0 + d] = same(word(pad_scan[d], static_cast<uint8_t>('0' + d)));
    for (const key_row& row : listed_keys) t[row.key] = row.words;
    return t;
}

constexpr key_table_t key_table = make_key_table();

constexpr bool every_key_has_a_word() {
    for (const key_words& w : key_table) {
        if (w.plain == 0 && w.alt == 0) return false;
    }
    return true;
}
constexpr bool grey_keys_carry_e0() {
    for (int k = key_up; k <= key_del; ++k) {
        if ((key_table[k].plain & 0xFF) != 0xE0 || key_table[k].shift != key_table[k].plain) return false;
    }
    return true;
}
static_assert(every_key_has_a_word());
static_assert(grey_keys_carry_e0());
static_assert(key_table['a'].plain == 0x1E61 && key_table['A'].alt == 0x1E00 && key_table[0x01].plain == 0x1E01);
static_assert(key_table['1'].alt == 0x7800 && key_table['9'].alt == 0x8000 && key_table['0'].alt == 0x8100);
static_assert(key_table[key_f1].plain == 0x3B00 && key_table[key_f10].alt == 0x7100 && key_table[key_f12].alt == 0x8C00);
static_assert(key_table[key_left].ctrl == 0x73E0 && key_table[key_up].alt == 0x9800);
static_assert(key_table[key_pad_0].plain == 0x5230 && key_table[key_pad_9].alt == 0x4939);
static_assert(key_table[0x80].plain == 0x0080 && key_table[0xFF].alt == key_unknown);
static_assert(key_table[key_none].plain == key_unknown);

}  // namespace

uint16_t key_word(const key_event& event) {
    if (event.answer != host_key_answer::key || event.key >= key_count) return key_unknown;
    const key_words& w = key_table[event.key];
    if ((event.mods & key_alt) != 0) return w.alt;
    if ((event.mods & key_ctrl) != 0) return w.ctrl;
    if ((event.mods & key_shift) != 0) return w.shift;
    return w.plain;
}
