#include "screen/show_list.h"

#include <cstdio>

#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_file.h"
#include "screen/keyboard.h"

void show_list(const char* dir_text) {
    // A terminal gets what the bytes mean, in its charset; a file or a
    // pipe gets them as they are.
    const text_charset* charset = host_is_terminal(stdout) ? text_locale_charset() : nullptr;

    int16_t index = 0;
    int16_t lines = 0;
    list_write_header(stdout, dir_text, charset);
    lines = 1;  // the header

    for (;;) {
        const file_entry* entry = entry_table[index];
        list_write_entry(stdout, entry, charset);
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
    list_write_summary(stdout, index, dir_text, charset);
}
