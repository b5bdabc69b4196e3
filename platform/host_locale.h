// The user's locale: which charset the terminal shows text in, and its
// characters as Unicode code points.
#pragma once
#include <cstddef>
#include <cstdint>

enum class host_codeset : uint8_t { utf8, ascii, other };

// Takes LC_CTYPE from the environment (once) and names its charset.
host_codeset host_locale_codeset();
// One character of text in the locale's charset, s[0..n) with n >= 1: the
// bytes it takes, or 0 when they are no character of it.
std::size_t host_locale_decode(const char* s, std::size_t n, char32_t* ch);
// ch in the locale's charset, into out (16 bytes): the bytes written, or 0
// when the charset lacks it.
std::size_t host_locale_encode(char32_t ch, char* out);
