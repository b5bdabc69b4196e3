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

std::string shown_dir(const char* dir_text, const text_charset* charset) {
    if (charset == nullptr) return dir_text;
    std::string shown(text_shown_room(std::char_traits<char>::length(dir_text)), '\0');
    shown.resize(text_show(dir_text, text_origin::system, charset, shown.data(), shown.size()).bytes);
    return shown;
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
    return put_right(at, d, static_cast<std::size_t>(digits + sizeof digits - d), 5);
}

}  // namespace

void list_write_header(std::FILE* out, const char* dir_text, const text_charset* charset) {
    std::fprintf(out, list_header_format, shown_dir(dir_text, charset).c_str());
}

void list_write_entry(std::FILE* out, const file_entry* entry, const text_charset* charset) {
    char name[text_shown_room(name_field_size)];
    char desc[text_shown_room(desc_size)];
    const shown_text n = text_show(entry->name, text_origin::system, charset, name, sizeof name);
    const shown_text d = text_show(entry->desc, text_origin::description, charset, desc, sizeof desc);
    // list_entry_format, put together by hand: the list's largest cost in
    // user space was printf reading its format once per entry. Each field
    // takes at most its text and its padding, the size 20 digits and a sign.
    constexpr std::size_t room = text_shown_room(name_field_size) + list_name_columns + text_shown_room(desc_size) +
                                 list_desc_columns + date_text_size + 32;
    char line[room];
    char* at = put_left(line, name, n.bytes, field_width(list_name_columns, n));
    *at++ = ' ';
    at = put_size(at, entry->size);
    *at++ = ' ';
    at = put_right(at, entry->date_time.text, std::strlen(entry->date_time.text), 16);
    *at++ = ' ';
    at = put_left(at, desc, d.bytes, field_width(list_desc_columns, d));
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), out);
}

void list_write_summary(std::FILE* out, int count, const char* dir_text, const text_charset* charset) {
    std::fprintf(out, list_summary_format, count, shown_dir(dir_text, charset).c_str());
}
