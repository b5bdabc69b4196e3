#include "screen/show_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_file.h"
#include "screen/keyboard.h"

void defuse_text(const char* text, char* out, int out_size) {
    int i = 0;
    for (; text[i] != '\0' && i < out_size - 1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = (c < 0x20 || c == 0x7F) ? '?' : text[i];
    }
    out[i] = '\0';
}

void show_list(const char* dir_text) {
    // Only a terminal acts on control bytes; a file or a pipe gets them
    // as they are.
    const bool to_terminal = host_is_terminal(stdout);
    std::string shown_dir(dir_text);
    if (to_terminal) defuse_text(dir_text, shown_dir.data(), static_cast<int>(shown_dir.size()) + 1);

    int16_t index = 0;
    int16_t lines = 0;
    std::printf(list_header_format, shown_dir.c_str());
    lines = 1;  // the header

    char name[name_field_size];
    char desc[desc_size];
    for (;;) {
        const file_entry* entry = entry_table[index];
        const char* shown_name = entry->name;
        const char* shown_desc = entry->desc;
        if (to_terminal) {
            defuse_text(entry->name, name, sizeof name);
            defuse_text(entry->desc, desc, sizeof desc);
            shown_name = name;
            shown_desc = desc;
        }
        std::printf(list_entry_format, shown_name, entry->size, entry->date_time.text, shown_desc);
        if (++lines == screen_lines) {
            lines = 0;
            std::fprintf(stderr, "Press any key to proceed (Ctrl-Break to abort)");
            while (kb_keyready() == 0) {
            }
            kb_getkey();
            std::fprintf(stderr, "\n");
        }
        ++index;
        if (entry->next == nullptr) break;
    }
    std::printf(list_summary_format, index, shown_dir.c_str());
}
