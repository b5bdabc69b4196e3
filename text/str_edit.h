// In-place editing of NUL-terminated strings, a bounded copy, and the test
// for the first character of a name.
#pragma once
#include <cstddef>
#include <cstdint>

// Removes up to n characters from index pos; gives how many went.
int16_t str_delete(char* s, int16_t pos, int16_t n);
// Removes the first n characters.
int16_t str_drop_left(char* s, int16_t n);
// Removes the last n characters; gives n, or the old length once the
// string has been emptied.
int16_t str_drop_right(char* s, int16_t n);
// Copies src with its NUL to dst through a heap block, so the two may
// overlap; gives dst - src, or 0 when no block could be had.
std::ptrdiff_t str_move(char* dst, const char* src);
int16_t str_is_empty(const char* s);
// Moves s n bytes towards lower addresses; gives the new start, or null
// for n == 0. The caller provides the room.
char* str_shift(char* s, int16_t n);
int16_t str_index_ok(const char* s, int16_t i);

// Copies src to dst up to and with its NUL, at most n bytes; when those
// held no NUL, one follows them, so at most n + 1 bytes are written.
void copy_max(char* dst, const char* src, int16_t n);
// 1 for an ASCII letter or the underscore in the low byte of ch, else 0.
int16_t is_ident_start(int ch);
