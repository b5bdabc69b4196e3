// What the bytes of a listed text mean, and how they are shown where the
// list goes. A description is DOS text in code page 437; a name and the
// directory are the system's own text. A file, a pipe or a raw printer
// queue gets the exact bytes; a terminal or a filtered printer queue gets
// the characters those bytes mean, in its own charset, and never a
// control that came from a file.
#pragma once
#include <cstddef>
#include <cstdint>

enum class text_origin : uint8_t {
    description,  // code page 437
    system,       // the system's own text: a name, the directory
};

// Room for one character in any charset a terminal uses.
inline constexpr int text_char_room = 16;

// A charset that a terminal or a printer queue shows text in.
struct text_charset {
    // Decodes the first character of system text s[0..n), n >= 1: the
    // bytes it takes, or 0 when they are no character of this charset.
    std::size_t (*decode)(const char* s, std::size_t n, char32_t* ch);
    // Encodes ch into out (text_char_room bytes): the bytes written, or 0
    // when the charset has no such character.
    std::size_t (*encode)(char32_t ch, char* out);
};

extern const text_charset text_utf8;
extern const text_charset text_ascii;
// The charset of the user's locale (LC_CTYPE); the C locale is ASCII.
const text_charset* text_locale_charset();

// The character a code page 437 byte stands for; 0xFF is the no-break space.
char32_t cp437_char(unsigned char byte);
// The columns a character takes on a terminal or a printed line: 0, 1 or 2.
int text_columns(char32_t ch);
// Whether a character is shown as itself: no C0 or C1 control, no DEL, no
// line or paragraph separator, no mark that reorders the line.
bool text_is_shown(char32_t ch);

struct shown_text {
    std::size_t bytes;  // written to out, the NUL not counted
    int columns;        // what the bytes take on the line
};

// Room that text_show needs for a text of n bytes.
constexpr std::size_t text_shown_room(std::size_t n) { return 4 * n + 1; }

// Writes text to out (room bytes, NUL-terminated) as charset shows it:
// every character as itself where it is shown and the charset has it,
// otherwise '?' (a no-break space without its own character is a blank).
// With no charset the bytes are copied as they are and count a column
// each. A character that does not fit the room is left out with all that
// follows.
shown_text text_show(const char* text, text_origin origin, const text_charset* charset, char* out,
                     std::size_t room);
