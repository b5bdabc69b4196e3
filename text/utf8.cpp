#include "text/utf8.h"

namespace {

struct utf8_lead {
    std::size_t length;  // bytes of the form; 0: the byte starts none
    char32_t bits;       // the value bits the lead carries
    char32_t least;      // below this the form is overlong
};

// Lead bytes by their high bits: ASCII, continuation (starts no form),
// two, three and four bytes. Leads past F7 start no form at all.
utf8_lead lead_of(unsigned char b) {
    if (b < 0x80) return {1, b, 0};
    if (b < 0xC0) return {0, 0, 0};
    if (b < 0xE0) return {2, b & 0x1FU, 0x80};
    if (b < 0xF0) return {3, b & 0x0FU, 0x800};
    if (b < 0xF8) return {4, b & 0x07U, 0x10000};
    return {0, 0, 0};
}

constexpr char32_t last_char = 0x10FFFF;
constexpr char32_t first_surrogate = 0xD800;
constexpr char32_t last_surrogate = 0xDFFF;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool utf8_starts_form(unsigned char b) { return lead_of(b).length != 0; }

utf8_unit utf8_read(const unsigned char* s, std::size_t n) {
    const utf8_lead lead = lead_of(s[0]);
    if (lead.length == 0) return {utf8_status::invalid, 1, 0};
    char32_t c = lead.bits;
    std::size_t i = 1;
    for (; i < lead.length && i < n; ++i) {
        if (!is_continuation(s[i])) return {utf8_status::invalid, i, 0};
        c = c << 6 | (s[i] & 0x3FU);
    }
    if (i < lead.length) return {utf8_status::incomplete, i, 0};
    if (c < lead.least || c > last_char || (c >= first_surrogate && c <= last_surrogate)) {
        return {utf8_status::invalid, i, 0};
    }
    return {utf8_status::character, i, c};
}
