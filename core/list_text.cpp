#include "core/list_text.h"

#include <cstring>
#include <string>

#include "core/scan.h"

namespace {

// The field width that pads shown text to the given columns: a character
// of several bytes, or of two columns, counts as what it takes on the line.
int field_width(int columns, const shown_text& shown) {
    return columns + static_cast<int>(shown.bytes) - shown.columns;
}

// The list's own text (its formats, the sizes, the counts and the date
// texts) is ASCII: a byte takes a column, but for the carriage returns and
// line ends, which take none.
constexpr int line_controls(const char* format) {
    int n = 0;
    for (; *format != '\0'; ++format) n += *format == '\r' || *format == '\n' ? 1 : 0;
    return n;
}
static_assert(line_controls(list_header_format) == 3 && line_controls(list_summary_format) == 0);

struct shown_dir_text {
    std::string bytes;
    int columns = 0;
};

shown_dir_text shown_dir(const char* dir_text, const text_charset* charset) {
    const std::size_t length = std::char_traits<char>::length(dir_text);
    if (charset == nullptr) return {dir_text, static_cast<int>(length)};
    shown_dir_text dir{std::string(text_shown_room(length), '\0')};
    const shown_text shown = text_show(dir_text, text_origin::system, charset, dir.bytes.data(), dir.bytes.size());
    dir.bytes.resize(shown.bytes);
    dir.columns = shown.columns;
    return dir;
}

// Room for the header or the summary: its format, the directory as shown
// and a count of at most 11 characters.
std::size_t room_with_dir(const char* format, const shown_dir_text& dir) {
    return std::char_traits<char>::length(format) + dir.bytes.size() + 12;
}

// Ends the header or the summary that format printed into out, length
// bytes (negative when the printing failed): the columns of its own bytes
// and those of the directory as shown.
int end_with_dir(std::string* out, int length, const char* format, const shown_dir_text& dir) {
    if (length < 0) {
        out->clear();
        return 0;
    }
    out->resize(static_cast<std::size_t>(length));
    return length - static_cast<int>(dir.bytes.size()) - line_controls(format) + dir.columns;
}

// Appends text padded with blanks on the right (left) to width bytes, as
// printf's "%-*s" ("%*s") does: never cut.
char* put_left(char* at, const char* text, std::size_t length, int width) {
    std::memcpy(at, text, length);
    at += length;
    for (int pad = width - static_cast<int>(length); pad > 0; --pad) *at++ = ' ';
    return at;
}
char* put_right(char* at, const char* text, std::size_t length, int width) {
    for (int pad = width - static_cast<int>(length); pad > 0; --pad) *at++ = ' ';
    std::memcpy(at, text, length);
    return at + length;
}

// A size as printf's "%5" PRId64 writes it.
char* put_size(char* at, int64_t size) {
    char digits[24];
    char* d = digits + sizeof digits;
    // Worked out on the magnitude as unsigned, which holds INT64_MIN's too.
    uint64_t rest = size < 0 ? 0 - static_cast<uint64_t>(size) : static_cast<uint64_t>(size);
    do {
        *--d = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (size < 0) *--d = '-';
    return put_right(at, d, static_cast<std::size_t>(digits + sizeof digits - d), list_size_columns);
}

// list_entry_format, put together by hand: the list's largest cost in
// user space was printf reading its format once per entry. Each field
// takes at most its text and its padding, the size 20 digits and a sign.
constexpr std::size_t entry_room = text_shown_room(name_field_size) + list_name_columns + text_shown_room(desc_size) +
                                   list_desc_columns + date_text_size + 32;

struct made_entry {
    std::size_t bytes;
    int columns;
};

made_entry make_entry(char (&line)[entry_room], const file_entry* entry, const text_charset* charset) {
    char name[text_shown_room(name_field_size)];
    char desc[text_shown_room(desc_size)];
    const shown_text n = text_show(entry->name, text_origin::system, charset, name, sizeof name);
    const shown_text d = text_show(entry->desc, text_origin::description, charset, desc, sizeof desc);
    char* at = put_left(line, name, n.bytes, field_width(list_name_columns, n));
    *at++ = ' ';
    at = put_size(at, entry->size);
    *at++ = ' ';
    at = put_right(at, entry->date_time.text, std::strlen(entry->date_time.text), list_date_columns);
    *at++ = ' ';
    at = put_left(at, desc, d.bytes, field_width(list_desc_columns, d));
    *at++ = '\n';
    const int bytes = static_cast<int>(at - line);
    // The padding makes up what the name and the description take in
    // columns, not in bytes; the line end takes none.
    const int columns = bytes - (static_cast<int>(n.bytes) - n.columns) - (static_cast<int>(d.bytes) - d.columns) - 1;
    return {static_cast<std::size_t>(bytes), columns};
}

void write_made(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

int list_make_header(std::string* out, const char* dir_text, const text_charset* charset) {
    const shown_dir_text dir = shown_dir(dir_text, charset);
    out->resize(room_with_dir(list_header_format, dir));
    const int length = std::snprintf(out->data(), out->size(), list_header_format, dir.bytes.c_str());
    return end_with_dir(out, length, list_header_format, dir);
}

int list_make_entry(std::string* out, const file_entry* entry, const text_charset* charset) {
    char line[entry_room];
    const made_entry made = make_entry(line, entry, charset);
    out->assign(line, made.bytes);
    return made.columns;
}

int list_make_summary(std::string* out, int count, const char* dir_text, const text_charset* charset) {
    const shown_dir_text dir = shown_dir(dir_text, charset);
    out->resize(room_with_dir(list_summary_format, dir));
    const int length = std::snprintf(out->data(), out->size(), list_summary_format, count, dir.bytes.c_str());
    return end_with_dir(out, length, list_summary_format, dir);
}

void list_write_header(std::FILE* out, const char* dir_text, const text_charset* charset) {
    std::string text;
    list_make_header(&text, dir_text, charset);
    write_made(out, text);
}

void list_write_entry(std::FILE* out, const file_entry* entry, const text_charset* charset) {
    char line[entry_room];
    const made_entry made = make_entry(line, entry, charset);
    std::fwrite(line, 1, made.bytes, out);
}

void list_write_summary(std::FILE* out, int count, const char* dir_text, const text_charset* charset) {
    std::string text;
    list_make_summary(&text, count, dir_text, charset);
    write_made(out, text);
}
