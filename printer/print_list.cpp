#include "printer/print_list.h"

#include <cstdio>

#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_printer.h"

namespace {
constexpr int form_feed = 12;
}

void print_list(const char* dir_text) {
    std::FILE* printer = host_printer();
    int16_t index = 0;
    int16_t lines = 0;

    // The exact bytes, as the printer stream has always had them.
    const text_charset* charset = nullptr;
    list_write_header(printer, dir_text, charset);
    std::fprintf(stderr, "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
    lines = 1;  // the header

    for (;;) {
        const file_entry* entry = entry_table[index];
        list_write_entry(printer, entry, charset);
        std::fprintf(printer, "\r");
        if (++lines == print_page_lines) {
            lines = 0;
            std::fprintf(printer, "%c", form_feed);
        }
        ++index;
        if (entry->next == nullptr) break;
    }

    list_write_summary(printer, index, dir_text, charset);
    std::fprintf(printer, "%c", form_feed);
}
