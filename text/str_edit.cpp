/*
 * Edits NUL-terminated strings in place. The drop functions reduce to str_delete, which limits the
 * count to what is there and closes the gap with str_move.
 */
#include "text/str_edit.h"

#include <cstdlib>
#include <cstring>

namespace {
int str_length(const char* s) { return static_cast<int>(std::strlen(s)); }
}  // namespace

int16_t str_delete(char* s, int16_t pos, int16_t n) {
    const int len = str_length(s);
    int m = n;
    if (m > len) m = len;
    if (m < 0) m = 0;
    // A negative index is never met on the walk towards it.
    if (m == 0 || pos >= len || pos < 0) return 0;
    // Deleting 4 from index 3 of "hello" removes only the 2 characters left and gives "hel".
    const int r = (m < len - pos) ? m : len - pos;
    str_move(s + pos, s + pos + r);
    return static_cast<int16_t>(r);
}

int16_t str_drop_left(char* s, int16_t n) { return str_delete(s, 0, n); }

int16_t str_drop_right(char* s, int16_t n) {
    const int len = str_length(s);
    if (len - n > 0) return str_delete(s, static_cast<int16_t>(len - n), n);
    s[0] = '\0';
    return static_cast<int16_t>(len);
}

std::ptrdiff_t str_move(char* dst, const char* src) {
    const std::size_t len = std::strlen(src);
    char* block = static_cast<char*>(std::malloc(len + 3));
    if (block == nullptr) return 0;
    std::memcpy(block, src, len + 1);
    // Going through the block keeps the source intact while dst is written, since memcpy does not
    // allow overlap.
    std::memcpy(dst, block, len + 1);
    std::free(block);
    return dst - src;
}

int16_t str_is_empty(const char* s) { return s[0] == '\0' ? 1 : 0; }

char* str_shift(char* s, int16_t n) {
    if (n == 0) return nullptr;
    char* start = s - n;
    str_move(start, s);
    return start;
}

int16_t str_index_ok(const char* s, int16_t i) {
    return static_cast<uint16_t>(i) < std::strlen(s) ? 1 : 0;
}

void copy_max(char* dst, const char* src, int16_t n) {
    // A negative n counts as 0, so dst becomes the empty string.
    const int count = n < 0 ? 0 : n;
    for (int i = 0; i < count; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') return;
    }
    dst[count] = '\0';
}

int16_t is_ident_start(int ch) {
    // As signed values, bytes from 0x80 up are negative and fail every range.
    const auto c = static_cast<signed char>(ch & 0xFF);
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') ? 1 : 0;
}
