// The one UTF-8 decoder: every reader of UTF-8 bytes, the text rule and
// the keys a terminal sends, frames a character and judges it here, so
// that a form one of them rejects is rejected by all.
#pragma once
#include <cstddef>
#include <cstdint>

enum class utf8_status : uint8_t {
    character,   // a well-formed character
    invalid,     // no character: a stray byte, a broken or overlong form, a surrogate, past U+10FFFF
    incomplete,  // the start of a character whose other bytes have not come yet
};

struct utf8_unit {
    utf8_status status;
    // The bytes of the unit: the character's; for an invalid one the lead
    // and the continuation bytes that follow it, up to the length the lead
    // gives, so that one broken form is one unit; for an incomplete one
    // the bytes so far. Always at least 1.
    std::size_t length;
    char32_t ch;  // the character; 0 unless status is character
};

// The first unit of s[0..n), n >= 1.
utf8_unit utf8_read(const unsigned char* s, std::size_t n);

// Whether b can start a UTF-8 form: a stray continuation byte or a lead
// past F7 starts none.
bool utf8_starts_form(unsigned char b);
