#include "core/list_text.h"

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

}  // namespace

void list_write_header(std::FILE* out, const char* dir_text, const text_charset* charset) {
    std::fprintf(out, list_header_format, shown_dir(dir_text, charset).c_str());
}

void list_write_entry(std::FILE* out, const file_entry* entry, const text_charset* charset) {
    char name[text_shown_room(name_field_size)];
    char desc[text_shown_room(desc_size)];
    const shown_text n = text_show(entry->name, text_origin::system, charset, name, sizeof name);
    const shown_text d = text_show(entry->desc, text_origin::description, charset, desc, sizeof desc);
    std::fprintf(out, list_entry_format, field_width(list_name_columns, n), name, entry->size,
                 entry->date_time.text, field_width(list_desc_columns, d), desc);
}

void list_write_summary(std::FILE* out, int count, const char* dir_text, const text_charset* charset) {
    std::fprintf(out, list_summary_format, count, shown_dir(dir_text, charset).c_str());
}
