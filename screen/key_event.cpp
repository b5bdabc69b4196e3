#include "screen/key_event.h"

#include <cstring>

#include "text/shown_text.h"
#include "text/utf8.h"

namespace {

constexpr uint8_t esc = 0x1B;


constexpr key_event incomplete{key_incomplete, 0, 0};

constexpr key_event press(key_id key, std::size_t length, uint8_t mods = 0) { return {key, mods, length}; }

// The key of a final letter after CSI or SS3.
key_id letter_key(uint8_t final) {
    switch (final) {
        case 'A': return key_up;
        case 'B': return key_down;
        case 'C': return key_right;
        case 'D': return key_left;
        case 'H': return key_home;
        case 'F': return key_end;
        case 'E': return key_center;
        case 'G': return key_center;
        case 'P': return key_f1;
        case 'Q': return key_f2;
        case 'R': return key_f3;
        case 'S': return key_f4;
        case 'Z': return key_backtab;
        default: return key_none;
    }
}

// The key of a number before '~' (or rxvt's '^', '$', '@').
key_id tilde_key(int number, key_flavour flavour, uint8_t* mods) {
    switch (number) {
        case 1: case 7: return key_home;
        case 2: return key_ins;
        case 3: return key_del;
        case 4: case 8: return key_end;
        case 5: return key_pgup;
        case 6: return key_pgdn;
        case 11: return key_f1;
        case 12: return key_f2;
        case 13: return key_f3;
        case 14: return key_f4;
        case 15: return key_f5;
        case 17: return key_f6;
        case 18: return key_f7;
        case 19: return key_f8;
        case 20: return key_f9;
        case 21: return key_f10;
        case 23: return key_f11;
        case 24: return key_f12;
        default: break;
    }
    // Shifted function keys: rxvt counts them from Shift+F3, the Linux
    // console (and xterm's F13 on) from Shift+F1.
    constexpr int shifted[8] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (shifted[i] == number) {
            *mods |= key_shift;
            return static_cast<key_id>((flavour == key_flavour::rxvt ? key_f3 : key_f1) + i);
        }
    }
    return key_none;
}

// The keypad in application mode: SS3 and a letter from 'j'.
key_id keypad_key(uint8_t final) {
    switch (final) {
        case 'M': return key_pad_enter;
        case 'j': return key_pad_star;
        case 'k': return key_pad_plus;
        case 'm': return key_pad_minus;
        case 'n': return key_pad_dot;
        case 'o': return key_pad_slash;
        default: break;
    }
    if (final >= 'p' && final <= 'y') return static_cast<key_id>(key_pad_0 + (final - 'p'));
    return key_none;
}

bool is_param(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

constexpr std::size_t longest_sequence = 32;

// The parameters of a sequence: up to two numbers, and whether anything
// else came (a private marker such as '?', a third number), which no key
// of ours sends.
struct params {
    int first = -1;
    int second = -1;
    bool other = false;
    int separators = 0;   // the ';' among them
    bool marker = false;  // a byte that is neither a digit nor ';'
};

params read_params(const uint8_t* p, std::size_t n) {
    params out;
    int* slot = &out.first;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            if (*slot < 0) *slot = 0;
            if (*slot < 10000) *slot = *slot * 10 + (p[i] - '0');
        } else if (p[i] == ';') {
            // Two numbers make a key; a third is a mouse report's.
            if (++out.separators == 1) {
                slot = &out.second;
            } else {
                out.other = true;
            }
        } else {
            out.other = true;
            out.marker = true;
        }
    }
    return out;
}

uint8_t mods_of(const params& p) {
    return p.second >= 2 ? static_cast<uint8_t>((p.second - 1) & (key_shift | key_alt | key_ctrl)) : 0;
}

// Bracketed paste: the terminal's markers around pasted text.
constexpr int paste_start = 200;
constexpr int paste_end = 201;

// The X10 mouse report ESC [ M and three bytes (button, column, row);
// in xterm's UTF-8 mouse mode a coordinate past 95 is a UTF-8 character.
key_event read_x10_mouse(const uint8_t* b, std::size_t n, bool at_end) {
    constexpr int report_units = 3;
    std::size_t i = 3;
    for (int unit = 0; unit < report_units; ++unit) {
        if (i >= n) return at_end ? press(key_no_press, n) : incomplete;
        const utf8_unit u = utf8_read(b + i, n - i);
        if (u.status == utf8_status::incomplete && !at_end) return incomplete;
        i += u.status == utf8_status::character ? u.length : 1;
    }
    return press(key_no_press, i);
}

// CSI: ESC '[' params intermediates final. rxvt ends its modified keys in
// '$' (Shift) as well as '^' (Ctrl) and '@' (Ctrl+Shift).
key_event read_csi(const uint8_t* b, std::size_t n, bool at_end, key_flavour flavour) {
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (n >= 3 && b[2] == '[') {
        if (n < 4) return at_end ? press(key_none, n) : incomplete;
        return press(b[3] >= 'A' && b[3] <= 'E' ? static_cast<key_id>(key_f1 + (b[3] - 'A')) : key_none, 4);
    }
    if (n >= 3 && b[2] == 'M') return read_x10_mouse(b, n, at_end);
    std::size_t i = 2;
    while (i < n && is_param(b[i])) ++i;
    const std::size_t params_end = i;
    while (i < n && is_intermediate(b[i]) && b[i] != '$') ++i;
    if (i >= n || i >= longest_sequence) {
        if (!at_end && i < longest_sequence) return incomplete;
        return press(key_none, i < n ? i : n);  // cut off or endless: taken whole, no key
    }
    const uint8_t final = b[i];
    if (!is_final(final) && final != '$') return press(key_none, i);  // a byte that cannot be in a sequence ends it
    // Mouse reports in the SGR form (ESC [ < b ; x ; y M or m) and the
    // urxvt form (ESC [ b ; x ; y M) are no key press.
    const bool mouse_final = final == 'M' || final == 'm';
    if (mouse_final && params_end > 2 && b[2] == '<') return press(key_no_press, i + 1);
    const params p = read_params(b + 2, params_end - 2);
    if (final == 'M' && !p.marker && p.separators == 2) return press(key_no_press, i + 1);
    if (final == '~' && !p.other && p.second < 0 && (p.first == paste_start || p.first == paste_end)) {
        return press(key_no_press, i + 1);
    }
    if (p.other || params_end != i) return press(key_none, i + 1);
    uint8_t mods = mods_of(p);
    key_id key = key_none;
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        if (final == '^') mods |= key_ctrl;
        if (final == '$') mods |= key_shift;
        if (final == '@') mods |= key_ctrl | key_shift;
        key = tilde_key(p.first, flavour, &mods);
    } else if (final >= 'a' && final <= 'd' && p.first < 0) {
        key = letter_key(static_cast<uint8_t>(final - 'a' + 'A'));  // rxvt Shift+cursor
        mods |= key_shift;
    } else if (p.first <= 1) {
        key = letter_key(final);
    }
    return press(key, i + 1, mods);
}

// SS3: ESC 'O' [params] final; keypad keys in application mode too.
key_event read_ss3(const uint8_t* b, std::size_t n, bool at_end) {
    std::size_t i = 2;
    while (i < n && is_param(b[i]) && i < longest_sequence) ++i;
    if (i >= n) {
        if (!at_end && i < longest_sequence) return incomplete;
        return press(key_none, n);
    }
    const uint8_t final = b[i];
    if (!is_final(final)) return press(key_none, i);
    const params p = read_params(b + 2, i - 2);
    const uint8_t mods = p.first >= 2 && p.second < 0 ? static_cast<uint8_t>((p.first - 1) & 7) : mods_of(p);
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+cursor
        return press(letter_key(static_cast<uint8_t>(final - 'a' + 'A')), i + 1, mods | key_ctrl);
    }
    const key_id pad = keypad_key(final);
    return press(pad != key_none ? pad : letter_key(final), i + 1, mods);
}

// A UTF-8 character: one key, as code page 437 has it, or no key.
key_event read_utf8(const uint8_t* b, std::size_t n, bool at_end) {
    const utf8_unit u = utf8_read(b, n);
    if (u.status == utf8_status::incomplete) return at_end ? press(key_none, n) : incomplete;
    if (u.status == utf8_status::invalid) {
        // A byte that starts no UTF-8 form is a byte of a single-byte set;
        // a broken or overlong form is one press of no key.
        return press(utf8_starts_form(b[0]) ? key_none : key_char(b[0]), u.length);
    }
    // A character typed in UTF-8 arrives as if entered with Alt and the
    // keypad: its code page 437 byte.
    for (int c = 0x80; c <= 0xFF; ++c) {
        if (cp437_char(static_cast<unsigned char>(c)) == u.ch) return press(key_char(static_cast<uint8_t>(c)), u.length);
    }
    return press(key_none, u.length);
}

// One press. An Esc that does not start a sequence is a prefix: the next
// press, with Alt. After a prefix, Esc is the Esc key or starts a sequence
// (rxvt and screen send Alt with a cursor key so), never a second prefix.
key_event read_press(const uint8_t* b, std::size_t n, bool at_end, key_flavour flavour, bool after_prefix) {
    if (b[0] >= 0x80) return read_utf8(b, n, at_end);
    if (b[0] != esc) return press(key_char(b[0]), 1);
    if (n == 1) return at_end ? press(key_char(esc), 1) : incomplete;
    // ESC '[' or ESC 'O' that nothing follows is Alt+[ or Alt+O.
    const bool alone = n == 2 && at_end && !after_prefix;
    if (b[1] == '[' && !alone) return read_csi(b, n, at_end, flavour);
    if (b[1] == 'O' && !alone) return read_ss3(b, n, at_end);
    if (after_prefix) return press(key_char(esc), 1);
    key_event next = read_press(b + 1, n - 1, at_end, flavour, true);
    if (next.key == key_incomplete) return incomplete;
    if (next.key == key_no_press) return press(key_char(esc), 1);  // an Esc of its own before it
    return press(next.key, next.length + 1, next.mods | key_alt);
}

}  // namespace

key_event key_read_event(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour) {
    return read_press(bytes, n, at_end, flavour, false);
}

key_flavour key_flavour_for(const char* term) {
    if (term == nullptr) return key_flavour::xterm;
    if (std::strncmp(term, "rxvt", 4) == 0) return key_flavour::rxvt;
    if (std::strcmp(term, "linux") == 0) return key_flavour::linux_console;
    return key_flavour::xterm;
}
