#include "platform/key_decode.h"

#include <cstring>

namespace {

constexpr uint8_t esc = 0x1B;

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

// The code page 437 characters 0x80 to 0xFF as Unicode code points: a
// character typed in UTF-8 arrives as if entered with Alt and the keypad.
constexpr uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint16_t word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// Modifiers as the xterm parameter gives them, less one.
constexpr int mod_shift = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;

// The keys that have sequences, and their key words with each modifier.
enum key_id : uint8_t {
    k_none, k_up, k_down, k_left, k_right, k_home, k_end, k_pgup, k_pgdn, k_ins, k_del, k_center,
    k_f1, k_f2, k_f3, k_f4, k_f5, k_f6, k_f7, k_f8, k_f9, k_f10, k_f11, k_f12, k_backtab,
};

struct key_words {
    uint16_t plain, shift, ctrl, alt;
};

// Grey cursor keys carry 0xE0; Shift leaves them as they are; Alt gives
// the enhanced BIOS's own codes.
constexpr key_words key_table[] = {
    {0, 0, 0, 0},                                                         // none
    {word(0x48, 0xE0), word(0x48, 0xE0), word(0x8D, 0xE0), word(0x98, 0)}, // up
    {word(0x50, 0xE0), word(0x50, 0xE0), word(0x91, 0xE0), word(0xA0, 0)}, // down
    {word(0x4B, 0xE0), word(0x4B, 0xE0), word(0x73, 0xE0), word(0x9B, 0)}, // left
    {word(0x4D, 0xE0), word(0x4D, 0xE0), word(0x74, 0xE0), word(0x9D, 0)}, // right
    {word(0x47, 0xE0), word(0x47, 0xE0), word(0x77, 0xE0), word(0x97, 0)}, // home
    {word(0x4F, 0xE0), word(0x4F, 0xE0), word(0x75, 0xE0), word(0x9F, 0)}, // end
    {word(0x49, 0xE0), word(0x49, 0xE0), word(0x84, 0xE0), word(0x99, 0)}, // pgup
    {word(0x51, 0xE0), word(0x51, 0xE0), word(0x76, 0xE0), word(0xA1, 0)}, // pgdn
    {word(0x52, 0xE0), word(0x52, 0xE0), word(0x92, 0xE0), word(0xA2, 0)}, // ins
    {word(0x53, 0xE0), word(0x53, 0xE0), word(0x93, 0xE0), word(0xA3, 0)}, // del
    {word(0x4C, 0), word(0x4C, 0), word(0x8F, 0), word(0x4C, 0)},          // keypad 5
    {word(0x3B, 0), word(0x54, 0), word(0x5E, 0), word(0x68, 0)},          // f1
    {word(0x3C, 0), word(0x55, 0), word(0x5F, 0), word(0x69, 0)},
    {word(0x3D, 0), word(0x56, 0), word(0x60, 0), word(0x6A, 0)},
    {word(0x3E, 0), word(0x57, 0), word(0x61, 0), word(0x6B, 0)},
    {word(0x3F, 0), word(0x58, 0), word(0x62, 0), word(0x6C, 0)},
    {word(0x40, 0), word(0x59, 0), word(0x63, 0), word(0x6D, 0)},
    {word(0x41, 0), word(0x5A, 0), word(0x64, 0), word(0x6E, 0)},
    {word(0x42, 0), word(0x5B, 0), word(0x65, 0), word(0x6F, 0)},
    {word(0x43, 0), word(0x5C, 0), word(0x66, 0), word(0x70, 0)},
    {word(0x44, 0), word(0x5D, 0), word(0x67, 0), word(0x71, 0)},          // f10
    {word(0x85, 0), word(0x87, 0), word(0x89, 0), word(0x8B, 0)},          // f11
    {word(0x86, 0), word(0x88, 0), word(0x8A, 0), word(0x8C, 0)},          // f12
    {word(0x0F, 0), word(0x0F, 0), word(0x94, 0), word(0xA5, 0)},          // shift+tab
};
static_assert(sizeof key_table / sizeof key_table[0] == k_backtab + 1);

// The BIOS gives Alt the first say, then Ctrl, then Shift.
uint16_t key_with(key_id id, int mods) {
    const key_words& w = key_table[id];
    if ((mods & mod_alt) != 0) return w.alt;
    if ((mods & mod_ctrl) != 0) return w.ctrl;
    if ((mods & mod_shift) != 0) return w.shift;
    return w.plain;
}

// The key of a final letter after CSI or SS3.
key_id letter_key(uint8_t final) {
    switch (final) {
        case 'A': return k_up;
        case 'B': return k_down;
        case 'C': return k_right;
        case 'D': return k_left;
        case 'H': return k_home;
        case 'F': return k_end;
        case 'E': return k_center;
        case 'G': return k_center;
        case 'P': return k_f1;
        case 'Q': return k_f2;
        case 'R': return k_f3;
        case 'S': return k_f4;
        case 'Z': return k_backtab;
        default: return k_none;
    }
}

// The key of a number before '~' (or rxvt's '^', '$', '@').
key_id tilde_key(int number, key_flavour flavour, int* extra_mods) {
    switch (number) {
        case 1: case 7: return k_home;
        case 2: return k_ins;
        case 3: return k_del;
        case 4: case 8: return k_end;
        case 5: return k_pgup;
        case 6: return k_pgdn;
        case 11: return k_f1;
        case 12: return k_f2;
        case 13: return k_f3;
        case 14: return k_f4;
        case 15: return k_f5;
        case 17: return k_f6;
        case 18: return k_f7;
        case 19: return k_f8;
        case 20: return k_f9;
        case 21: return k_f10;
        case 23: return k_f11;
        case 24: return k_f12;
        default: break;
    }
    // Shifted function keys: rxvt counts them from Shift+F3, the Linux
    // console (and xterm's F13 on) from Shift+F1.
    constexpr int shifted[8] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (shifted[i] == number) {
            *extra_mods |= mod_shift;
            return static_cast<key_id>((flavour == key_flavour::rxvt ? k_f3 : k_f1) + i);
        }
    }
    return k_none;
}

// A control character, DEL or printable ASCII typed alone.
uint16_t plain_byte(uint8_t c) {
    switch (c) {
        case 0x00: return word(0x03, 0x00);  // Ctrl+2
        case 0x08: return word(0x23, 0x08);  // Ctrl+H
        case 0x09: return word(0x0F, 0x09);  // Tab
        case 0x0A: return word(0x1C, 0x0A);  // Ctrl+Enter
        case 0x0D: return word(0x1C, 0x0D);  // Enter
        case 0x1B: return word(0x01, 0x1B);  // Esc
        case 0x1C: return word(0x2B, 0x1C);  // Ctrl+backslash
        case 0x1D: return word(0x1B, 0x1D);  // Ctrl+]
        case 0x1E: return word(0x07, 0x1E);  // Ctrl+6
        case 0x1F: return word(0x0C, 0x1F);  // Ctrl+minus
        case 0x7F: return word(0x0E, 0x08);  // Backspace
        default: break;
    }
    if (c < 0x20) return word(ascii_scan['a' - 0x20 + c - 1], c);  // Ctrl+letter
    if (c < 0x7F) return word(ascii_scan[c - 0x20], c);
    return word(0, c);  // a byte of some other character set
}

// Alt held with a key that sends one byte.
uint16_t alt_byte(uint8_t c) {
    if (c >= '1' && c <= '9') return word(static_cast<uint8_t>(0x78 + (c - '1')), 0);
    switch (c) {
        case '0': return word(0x81, 0);
        case '-': return word(0x82, 0);
        case '=': return word(0x83, 0);
        case 0x1B: return word(0x01, 0);
        case 0x7F: case 0x08: return word(0x0E, 0);
        case 0x0D: case 0x0A: return word(0x1C, 0);
        case 0x09: return word(0xA5, 0);
        case ' ': return word(0x39, ' ');
        default: break;
    }
    if (c >= 0x01 && c <= 0x1A) return word(ascii_scan['a' - 0x20 + c - 1], 0);
    if (c > 0x20 && c < 0x7F) return word(ascii_scan[c - 0x20], 0);
    return key_unknown;
}

bool is_param(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

constexpr std::size_t longest_sequence = 32;

// The parameters of a sequence: up to two numbers, and whether any other
// parameter byte (a private marker, a third number) came.
struct params {
    int first = -1;
    int second = -1;
    bool odd = false;
};

params read_params(const uint8_t* p, std::size_t n) {
    params out;
    int* slot = &out.first;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            if (*slot < 0) *slot = 0;
            if (*slot < 10000) *slot = *slot * 10 + (p[i] - '0');
        } else if (p[i] == ';' && count == 0) {
            ++count;
            slot = &out.second;
        } else {
            out.odd = true;
        }
    }
    return out;
}

int mods_of(const params& p) {
    return p.second >= 2 ? (p.second - 1) & (mod_shift | mod_alt | mod_ctrl) : 0;
}

// CSI: ESC '[' params intermediates final. rxvt ends its modified keys in
// '$' (Shift) as well as '^' (Ctrl) and '@' (Ctrl+Shift).
std::size_t decode_csi(const uint8_t* b, std::size_t n, bool at_end, key_flavour flavour, int outer_mods,
                       uint16_t* key) {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (n >= 3 && b[2] == '[') {
        if (n < 4) {
            if (!at_end) return 0;
            *key = key_unknown;
            return n;
        }
        *key = (b[3] >= 'A' && b[3] <= 'E') ? key_with(static_cast<key_id>(k_f1 + (b[3] - 'A')), outer_mods)
                                            : key_unknown;
        return 4;
    }
    std::size_t i = 2;
    while (i < n && is_param(b[i])) ++i;
    const std::size_t params_end = i;
    while (i < n && is_intermediate(b[i]) && b[i] != '$') ++i;
    if (i >= n || i >= longest_sequence) {
        if (!at_end && i < longest_sequence) return 0;
        *key = key_unknown;  // cut off or endless: taken whole, no key
        return i < n ? i : n;
    }
    const uint8_t final = b[i];
    if (!is_final(final) && final != '$') {
        *key = key_unknown;  // a byte that cannot be in a sequence ends it
        return i;
    }
    const params p = read_params(b + 2, params_end - 2);
    const bool plain_params = !p.odd && params_end == i;
    int mods = outer_mods | mods_of(p);
    key_id id = k_none;
    if (plain_params) {
        if (final == '~' || final == '^' || final == '$' || final == '@') {
            if (final == '^') mods |= mod_ctrl;
            if (final == '$') mods |= mod_shift;
            if (final == '@') mods |= mod_ctrl | mod_shift;
            id = tilde_key(p.first, flavour, &mods);
        } else if (final >= 'a' && final <= 'd' && p.first < 0) {
            id = letter_key(static_cast<uint8_t>(final - 'a' + 'A'));  // rxvt Shift+cursor
            mods |= mod_shift;
        } else if (p.first <= 1) {
            id = letter_key(final);
        }
    }
    *key = id == k_none ? key_unknown : key_with(id, mods);
    return i + 1;
}

// SS3: ESC 'O' [params] final; keypad keys in application mode too.
std::size_t decode_ss3(const uint8_t* b, std::size_t n, bool at_end, int outer_mods, uint16_t* key) {
    std::size_t i = 2;
    while (i < n && is_param(b[i]) && i < longest_sequence) ++i;
    if (i >= n) {
        if (!at_end && i < longest_sequence) return 0;
        *key = key_unknown;
        return n;
    }
    const uint8_t final = b[i];
    if (!is_final(final)) {
        *key = key_unknown;
        return i;
    }
    const params p = read_params(b + 2, i - 2);
    int mods = outer_mods | (p.first >= 2 && p.second < 0 ? (p.first - 1) & 7 : mods_of(p));
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+cursor
        *key = key_with(letter_key(static_cast<uint8_t>(final - 'a' + 'A')), mods | mod_ctrl);
        return i + 1;
    }
    constexpr uint16_t keypad_digits[10] = {word(0x52, '0'), word(0x4F, '1'), word(0x50, '2'), word(0x51, '3'),
                                            word(0x4B, '4'), word(0x4C, '5'), word(0x4D, '6'), word(0x47, '7'),
                                            word(0x48, '8'), word(0x49, '9')};
    switch (final) {
        case 'M': *key = word(0xE0, 0x0D); return i + 1;  // keypad Enter
        case 'j': *key = word(0x37, '*'); return i + 1;
        case 'k': *key = word(0x4E, '+'); return i + 1;
        case 'm': *key = word(0x4A, '-'); return i + 1;
        case 'n': *key = word(0x53, '.'); return i + 1;
        case 'o': *key = word(0xE0, '/'); return i + 1;
        default: break;
    }
    if (final >= 'p' && final <= 'y') {
        *key = keypad_digits[final - 'p'];
        return i + 1;
    }
    const key_id id = letter_key(final);
    *key = id == k_none ? key_unknown : key_with(id, mods);
    return i + 1;
}

// A UTF-8 character: one key, as code page 437 has it, or no key.
std::size_t decode_utf8(const uint8_t* b, std::size_t n, bool at_end, uint16_t* key) {
    const uint8_t lead = b[0];
    std::size_t length = 0;
    uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        *key = plain_byte(lead);  // not UTF-8: a byte of a single-byte set
        return 1;
    }
    std::size_t i = 1;
    for (; i < length && i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            *key = key_unknown;  // broken: what came of it is taken
            return i;
        }
        cp = cp << 6 | (b[i] & 0x3F);
    }
    if (i < length) {
        if (!at_end) return 0;
        *key = key_unknown;
        return n;
    }
    *key = key_unknown;
    for (int c = 0; c < 128; ++c) {
        if (cp437_high[c] == cp) *key = word(0, static_cast<uint8_t>(0x80 + c));
    }
    return length;
}

}  // namespace

std::size_t key_decode(const uint8_t* b, std::size_t n, bool at_end, key_flavour flavour, uint16_t* key) {
    if (b[0] != esc) {
        if (b[0] >= 0x80) return decode_utf8(b, n, at_end, key);
        *key = plain_byte(b[0]);
        return 1;
    }
    if (n == 1) {
        if (!at_end) return 0;
        *key = plain_byte(esc);
        return 1;
    }
    // ESC ESC starts Alt with a key that has a sequence of its own (rxvt,
    // screen), or is Alt+Esc.
    if (b[1] == esc && n >= 3 && (b[2] == '[' || b[2] == 'O')) {
        const std::size_t got = n >= 4 || at_end
                                    ? (b[2] == '[' ? decode_csi(b + 1, n - 1, at_end, flavour, mod_alt, key)
                                                   : decode_ss3(b + 1, n - 1, at_end, mod_alt, key))
                                    : 0;
        return got == 0 ? 0 : got + 1;
    }
    if (b[1] == esc && n == 2 && !at_end) return 0;
    if (b[1] == '[' || b[1] == 'O') {
        if (n == 2) {
            if (!at_end) return 0;
            *key = alt_byte(b[1]);  // Alt+[ or Alt+O
            return 2;
        }
        return b[1] == '[' ? decode_csi(b, n, at_end, flavour, 0, key) : decode_ss3(b, n, at_end, 0, key);
    }
    if (b[1] >= 0x80) {
        // Alt with a character outside ASCII: the character's bytes are
        // part of this key.
        uint16_t inner = 0;
        const std::size_t got = decode_utf8(b + 1, n - 1, at_end, &inner);
        if (got == 0) return 0;
        *key = key_unknown;
        return got + 1;
    }
    *key = alt_byte(b[1]);
    return 2;
}

key_flavour key_flavour_for(const char* term) {
    if (term == nullptr) return key_flavour::xterm;
    if (std::strncmp(term, "rxvt", 4) == 0) return key_flavour::rxvt;
    if (std::strcmp(term, "linux") == 0) return key_flavour::linux_console;
    return key_flavour::xterm;
}
