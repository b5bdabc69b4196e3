/*
 * Converts a text into bytes a destination can show and counts the columns they take. For each
 * character text_show decodes it, swaps it for a question mark if text_is_shown refuses it,
 * encodes it and adds its width. A text_charset is a pair of functions in which 0 means that there
 * is no such character, and text_show supplies the fallback for both directions. Descriptions skip
 * the charset's decoder and go through the code page 437 table instead.
 */
#include "text/shown_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host_locale.h"
#include "text/char_width_table.h"
#include "text/utf8.h"

namespace {

// The upper half of code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> cp437_upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr bool cp437_distinct() {
    for (std::size_t a = 0; a < cp437_upper.size(); ++a) {
        for (std::size_t b = a + 1; b < cp437_upper.size(); ++b) {
            if (cp437_upper[a] == cp437_upper[b]) return false;
        }
    }
    return true;
}
// No two bytes mean one character, and none of them is a control or ASCII.
static_assert(cp437_distinct());
static_assert(*std::min_element(cp437_upper.begin(), cp437_upper.end()) >= 0xA0);
static_assert(cp437_upper[0x81 - 0x80] == u'ü' && cp437_upper[0xE1 - 0x80] == u'ß');
static_assert(cp437_upper[0xC4 - 0x80] == u'─' && cp437_upper[0xDB - 0x80] == u'█');

template <std::size_t N>
constexpr bool ranges_ordered(const char_range (&r)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (r[i].first > r[i].last || (i > 0 && r[i - 1].last >= r[i].first)) return false;
    }
    return true;
}
// in_ranges halves its way through these tables, which finds the right range only if they ascend
// without overlap.
static_assert(ranges_ordered(char_wide_ranges) && ranges_ordered(char_zero_ranges));

template <std::size_t N>
bool in_ranges(const char_range (&r)[N], char32_t ch) {
    const char_range* end = r + N;
    // Finds the first range that does not end before ch, the only one that can hold it. With
    // ranges 10 to 20 and 30 to 40, 25 lands on the second, and the test of its first value then
    // rejects it.
    const char_range* at = std::lower_bound(r, end, ch, [](const char_range& a, char32_t c) { return a.last < c; });
    return at != end && at->first <= ch;
}

constexpr char32_t replacement = U'?';
constexpr char32_t no_break_space = 0x00A0;

// Text is whole: a character cut off at its end is no character.
std::size_t utf8_decode(const char* text, std::size_t n, char32_t* ch) {
    const utf8_unit u = utf8_read(reinterpret_cast<const unsigned char*>(text), n);
    if (u.status != utf8_status::character) return 0;
    *ch = u.ch;
    return u.length;
}

// Picks the shortest form by value, with six bits in each byte after the lead. U+00E9 becomes C3
// A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
std::size_t utf8_encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Surrogates would fit the three-byte form, but they are no characters and utf8_read rejects
    // them, so the test has to come before that form is written.
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c > 0x10FFFF) return 0;
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The length goes unused because one byte is enough; the caller guarantees that there is at least
// one.
std::size_t ascii_decode(const char* s, std::size_t, char32_t* ch) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c >= 0x80) return 0;
    *ch = c;
    return 1;
}

std::size_t ascii_encode(char32_t c, char* out) {
    if (c >= 0x80) return 0;
    out[0] = static_cast<char>(c);
    return 1;
}

const text_charset locale_other = {host_locale_decode, host_locale_encode};

}  // namespace

const text_charset text_utf8 = {utf8_decode, utf8_encode};
const text_charset text_ascii = {ascii_decode, ascii_encode};

// The result points to an object that lives as long as the program, so callers may keep it and do
// not free it.
const text_charset* text_locale_charset() {
    switch (host_locale_codeset()) {
        case host_codeset::utf8: return &text_utf8;
        case host_codeset::ascii: return &text_ascii;
        case host_codeset::other: break;
    }
    return &locale_other;
}

char32_t cp437_char(unsigned char byte) {
    // Below 0x80 the code page is ASCII; its controls stay controls.
    return byte < 0x80 ? byte : cp437_upper[byte - 0x80];
}

int text_columns(char32_t ch) {
    // The zero-width table is asked first, so it wins for a character that is in both.
    if (in_ranges(char_zero_ranges, ch)) return 0;
    return in_ranges(char_wide_ranges, ch) ? 2 : 1;
}

bool text_is_shown(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return false;  // C0, DEL, C1
    if (ch == 0x2028 || ch == 0x2029) return false;            // line and paragraph separators
    // Marks that turn the direction of what follows.
    if (ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
        (ch >= 0x2066 && ch <= 0x2069)) {
        return false;
    }
    return true;
}

shown_text text_show(const char* text, text_origin origin, const text_charset* charset, char* out,
                     std::size_t room) {
    shown_text shown{0, 0};
    // With no room at all, not even the NUL is written and out is left alone.
    if (room == 0) return shown;
    const std::size_t n = std::strlen(text);
    if (charset == nullptr) {
        // One byte is held back for the NUL. This path neither decodes nor filters, so controls
        // pass through unchanged.
        shown.bytes = std::min(n, room - 1);
        std::memcpy(out, text, shown.bytes);
        out[shown.bytes] = '\0';
        shown.columns = static_cast<int>(shown.bytes);
        return shown;
    }
    for (std::size_t i = 0; i < n;) {
        // Decode: which character the bytes mean.
        char32_t ch = replacement;
        // Stays 1 for a description, where each byte is one character.
        std::size_t used = 1;
        if (origin == text_origin::description) {
            ch = cp437_char(static_cast<unsigned char>(text[i]));
        } else {
            used = charset->decode(text + i, n - i, &ch);
            if (used == 0) {
                ch = replacement;  // a byte that is no character
                // Taking one byte keeps the loop moving; with 0 it would never end.
                used = 1;
            }
        }
        i += used;
        // Map: what the destination shows for it.
        if (!text_is_shown(ch)) ch = replacement;
        char bytes[text_char_room];
        std::size_t length = charset->encode(ch, bytes);
        if (length == 0) {
            // ch itself is replaced, not just its bytes, so that the columns added below are those
            // of the character written. On an ASCII destination byte 0xC4 of a description, a
            // line-drawing character, becomes '?', and 0xFF becomes a blank.
            ch = ch == no_break_space ? U' ' : replacement;
            length = charset->encode(ch, bytes);
            if (length == 0) continue;  // a charset without even that
        }
        // Reaching room exactly is already too much, since the NUL needs a byte: with room 4 and 2
        // bytes written, a two-byte character no longer fits. Breaking before the copy means a
        // character is never split.
        if (shown.bytes + length >= room) break;
        std::memcpy(out + shown.bytes, bytes, length);
        shown.bytes += length;
        shown.columns += text_columns(ch);
    }
    out[shown.bytes] = '\0';
    return shown;
}
