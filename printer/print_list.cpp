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

    std::fprintf(printer, list_header_format, dir_text);
    std::fprintf(stderr, "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
    lines = 1;  // the header

    for (;;) {
        const file_entry* entry = entry_table[index];
        std::fprintf(printer, list_entry_format, entry->name, entry->size, entry->date_time.text, entry->desc);
        std::fprintf(printer, "\r");
        if (++lines == print_page_lines) {
            lines = 0;
            std::fprintf(printer, "%c", form_feed);
        }
        ++index;
        if (entry->next == nullptr) break;
    }

    std::fprintf(printer, list_summary_format, index, dir_text);
    std::fprintf(printer, "%c", form_feed);
}
