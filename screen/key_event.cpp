#include "screen/key_event.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "text/shown_text.h"
#include "text/utf8.h"

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t bel = 0x07;
constexpr uint8_t string_terminator = '\\';  // after Esc: ST

using enum host_key_run_on;

constexpr key_event incomplete{};

constexpr key_event press(key_id key, std::size_t length, uint8_t mods = 0) {
    return {host_key_answer::key, key, mods, length};
}

// Bytes the terminal sent of its own, taken whole; run_on when what they
// start goes on past them.
constexpr key_event no_key(std::size_t length, host_key_run_on run_on = nothing) {
    return {host_key_answer::no_key, key_none, 0, length, run_on};
}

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

// The longest control sequence a key sends: xterm's other keys with
// modifiers, ESC [ 27 ; mods ; code ~, with a seven-digit code. A longer
// one is a report, read to its final byte.
constexpr std::size_t longest_key = 20;
static_assert(sizeof "\x1b[27;16;1114111~" - 1 <= longest_key);

// The final bytes of the control sequences keys send: cursor and function
// keys by letter, xterm's and rxvt's numbered keys, rxvt's Shift+cursor,
// and the CSI u form of other keys. Every other final is a report's: a
// focus report (I, O), a device-attributes reply (c after a marker), a
// status (n) or window (t) report, and the like.
constexpr std::string_view key_finals = "ABCDEFGHPQRSZabcdu~^$@";
static_assert(key_finals.find('I') == std::string_view::npos && key_finals.find('O') == std::string_view::npos);
static_assert(key_finals.find('n') == std::string_view::npos && key_finals.find('t') == std::string_view::npos);

bool is_key_final(uint8_t c) { return key_finals.find(static_cast<char>(c)) != std::string_view::npos; }

// A cursor-position report, ESC [ row ; column R, and F3 with modifiers,
// ESC [ 1 ; mods R, look alike. A key's first number is 1 and its
// modifiers run from 2 to 16 (1 plus Shift, Alt, Ctrl and Meta); a report
// at the top row in those columns is taken for the key, as nothing here
// ever asks for the cursor's place.
constexpr int least_mods = 2;
constexpr int most_mods = 16;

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

// The reply to the question whether the terminal marks pastes (DECRPM,
// ESC [ ? 2004 ; Ps $ y), by its state Ps: 0 the terminal knows no such
// mode, 1 set, 2 reset, 3 set for good, 4 reset for good.
constexpr std::string_view paste_mode_reply = "?2004;";
constexpr host_key_reply paste_mode_states[] = {
    host_key_reply::pastes_not_marked, host_key_reply::pastes_marked, host_key_reply::pastes_not_marked,
    host_key_reply::pastes_marked, host_key_reply::pastes_not_marked,
};
static_assert(std::size(paste_mode_states) == 5 && paste_mode_states[1] == host_key_reply::pastes_marked &&
              paste_mode_states[3] == host_key_reply::pastes_marked);

host_key_reply mode_reply(const uint8_t* b, std::size_t params_end, std::size_t final_at) {
    const std::string_view p(reinterpret_cast<const char*>(b + 2), params_end - 2);
    if (b[final_at] != 'y' || final_at != params_end + 1 || b[params_end] != '$') return host_key_reply::none;
    if (p.size() != paste_mode_reply.size() + 1 || !p.starts_with(paste_mode_reply)) return host_key_reply::none;
    const auto state = static_cast<std::size_t>(p.back() - '0');  // a digit: the reply's bytes are parameters
    return state < std::size(paste_mode_states) ? paste_mode_states[state] : host_key_reply::none;
}

// The X10 mouse report ESC [ M and three bytes (button, column, row);
// in xterm's UTF-8 mouse mode a coordinate past 95 is a UTF-8 character.
key_event read_x10_mouse(const uint8_t* b, std::size_t n, bool at_end) {
    constexpr int report_units = 3;
    std::size_t i = 3;
    for (int unit = 0; unit < report_units; ++unit) {
        if (i >= n) return at_end ? no_key(n) : incomplete;
        const utf8_unit u = utf8_read(b + i, n - i);
        if (u.status == utf8_status::incomplete && !at_end) return incomplete;
        i += u.status == utf8_status::character ? u.length : 1;
    }
    return no_key(i);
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
    // A private marker first (?, >, <, =) makes a report: no key sends one.
    // There '$' is an intermediate byte, as in a mode report ESC [ ? 1 ; 2 $ y.
    const bool marked = n >= 3 && b[2] >= '<' && b[2] <= '?';
    std::size_t i = 2;
    while (i < n && is_param(b[i])) ++i;
    const std::size_t params_end = i;
    while (i < n && is_intermediate(b[i]) && (marked || b[i] != '$')) ++i;
    if (i >= n) {
        if (!at_end) return incomplete;
        // Cut off: no longer than a key's, it was some key; longer, a report
        // whose rest is still to come.
        return i <= longest_key ? press(key_none, n) : no_key(n, control_sequence);
    }
    const uint8_t final = b[i];
    if (!is_final(final) && final != '$') return press(key_none, i);  // a byte that cannot be in a sequence ends it
    const std::size_t length = i + 1;
    // Reports: a marked sequence (an SGR mouse report ESC [ < b ; x ; y M
    // or m, a device-attributes reply ESC [ ? 64 ; 1 c), one longer than a
    // key's, and a mouse report in the urxvt form, ESC [ b ; x ; y M.
    if (marked) {
        key_event reply = no_key(length);
        reply.reply = mode_reply(b, params_end, i);
        return reply;
    }
    if (length > longest_key) return no_key(length);
    const params p = read_params(b + 2, params_end - 2);
    if (final == 'M' && !p.marker && p.separators == 2) return no_key(length);
    // A paste is one press of no PC key; its text runs on to the end marker.
    if (final == '~' && !p.other && p.second < 0 && p.first == paste_start) {
        return {host_key_answer::key, key_none, 0, length, paste};
    }
    if (final == '~' && !p.other && p.second < 0 && p.first == paste_end) return no_key(length);
    if (!is_key_final(final) || params_end != i) return no_key(length);
    if (final == 'R' && p.separators == 1 && !(p.first == 1 && p.second >= least_mods && p.second <= most_mods)) {
        return no_key(length);  // the cursor's place
    }
    if (p.other) return press(key_none, length);  // xterm's other keys, ESC [ 27 ; mods ; code ~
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

// The strings a terminal sends in replies, each opened by Esc and a byte:
// OSC (']', a colour or title reply, ended by BEL or ST), and DCS ('P'),
// APC ('_'), PM ('^') and SOS ('X'), ended by ST. No key sends one. The
// 8-bit forms of these (0x9D and the like) are not read as such: keys
// arrive in UTF-8 or in a single-byte set, where those bytes are text.
constexpr std::string_view string_openers = "]P_^X";
static_assert(string_openers.find('[') == std::string_view::npos && string_openers.find('O') == std::string_view::npos);

bool opens_string(uint8_t c) { return string_openers.find(static_cast<char>(c)) != std::string_view::npos; }

// Where a string that runs through b[from..n) ends: after its BEL or its
// ST. An Esc that starts anything else ends a cut string before it, and
// starts what comes next.
struct string_scan {
    enum { ended, maybe_ended, runs_on } state;
    std::size_t length;  // bytes of the string within b
};

string_scan scan_string(const uint8_t* b, std::size_t n, std::size_t from) {
    for (std::size_t i = from; i < n; ++i) {
        if (b[i] == bel) return {string_scan::ended, i + 1};
        if (b[i] != esc) continue;
        if (i + 1 == n) return {string_scan::maybe_ended, i};
        return {string_scan::ended, b[i + 1] == string_terminator ? i + 2 : i};
    }
    return {string_scan::runs_on, n};
}

// A reply string from its opener, n >= 2; dropped whole.
key_event read_string(const uint8_t* b, std::size_t n, bool at_end) {
    const string_scan s = scan_string(b, n, 2);
    if (s.state == string_scan::ended) return no_key(s.length);
    if (!at_end) return incomplete;
    return no_key(n, report_string);  // cut here, or longer than the bytes read can hold
}

// One press. An Esc that does not start a sequence is a prefix: the next
// press, with Alt. After a prefix, Esc is the Esc key or starts a sequence
// (rxvt and screen send Alt with a cursor key so), never a second prefix.
key_event read_press(const uint8_t* b, std::size_t n, bool at_end, key_flavour flavour, bool after_prefix) {
    if (b[0] >= 0x80) return read_utf8(b, n, at_end);
    if (b[0] != esc) return press(key_char(b[0]), 1);
    if (n == 1) return at_end ? press(key_char(esc), 1) : incomplete;
    // ESC and '[', 'O' or a string's opener that nothing follows is Alt
    // with that key: Alt+[, Alt+Shift+P.
    const bool alone = n == 2 && at_end && !after_prefix;
    if (b[1] == '[' && !alone) return read_csi(b, n, at_end, flavour);
    if (b[1] == 'O' && !alone) return read_ss3(b, n, at_end);
    if (opens_string(b[1]) && !alone) return read_string(b, n, at_end);
    if (after_prefix) return press(key_char(esc), 1);
    key_event next = read_press(b + 1, n - 1, at_end, flavour, true);
    if (next.answer == host_key_answer::incomplete) return incomplete;
    // An Esc of its own before a report or a paste.
    if (next.answer == host_key_answer::no_key || next.run_on != nothing) return press(key_char(esc), 1);
    return press(next.key, next.length + 1, next.mods | key_alt);
}

// The end marker of a paste, and how much of it the end of b[0..n) may
// already hold.
constexpr char paste_end_marker[] = "\x1b[201~";
constexpr std::size_t paste_end_length = sizeof paste_end_marker - 1;
static_assert(paste_end_length == 6);

std::size_t marker_start_at_end(const uint8_t* b, std::size_t n) {
    for (std::size_t k = std::min(n, paste_end_length - 1); k > 0; --k) {
        if (std::memcmp(b + n - k, paste_end_marker, k) == 0) return k;
    }
    return 0;
}

// The rest of what the unit before started. Its bytes are no key; a
// length of 0 means it ended before b, whose first byte starts a new unit.
// With at_end (no more came) it is given up where the bytes end.
key_event read_run_on(const uint8_t* b, std::size_t n, bool at_end, host_key_run_on within) {
    if (at_end) return no_key(n);
    switch (within) {
        case paste: {
            const uint8_t* end = static_cast<const uint8_t*>(memmem(b, n, paste_end_marker, paste_end_length));
            if (end != nullptr) return no_key(static_cast<std::size_t>(end - b) + paste_end_length);
            const std::size_t text = n - marker_start_at_end(b, n);
            return text > 0 ? no_key(text, paste) : incomplete;
        }
        case report_string: {
            const string_scan s = scan_string(b, n, 0);
            if (s.state == string_scan::ended) return no_key(s.length);
            if (s.state == string_scan::maybe_ended) return s.length > 0 ? no_key(s.length, report_string) : incomplete;
            return no_key(n, report_string);
        }
        case control_sequence: {
            std::size_t i = 0;
            while (i < n && (is_param(b[i]) || is_intermediate(b[i]))) ++i;
            if (i == n) return no_key(n, control_sequence);
            return no_key(is_final(b[i]) ? i + 1 : i);  // a byte no sequence holds ends it before itself
        }
        case nothing: break;
    }
    return no_key(0);
}

}  // namespace

key_event key_read_event(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour,
                         host_key_run_on within) {
    if (within != nothing) {
        const key_event rest = read_run_on(bytes, n, at_end, within);
        if (rest.answer != host_key_answer::no_key || rest.length > 0) return rest;
    }
    return read_press(bytes, n, at_end, flavour, false);
}

key_flavour key_flavour_for(const char* term) {
    if (term == nullptr) return key_flavour::xterm;
    if (std::strncmp(term, "rxvt", 4) == 0) return key_flavour::rxvt;
    if (std::strcmp(term, "linux") == 0) return key_flavour::linux_console;
    return key_flavour::xterm;
}
