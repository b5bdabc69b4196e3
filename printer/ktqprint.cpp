// ktqprint: the list of KTQ files on the default printer.
#include <cstdio>
#include <cstdlib>

#include "core/lister.h"
#include "platform/host_printer.h"
#include "printer/print_list.h"

namespace {
constexpr int exit_not_printed = 6;
}

void list_files(const char* dir_text) { print_list(dir_text); }

void finish_list() {
    if (host_printer_finish() != 0) {
        std::fprintf(stderr, "Problem printing list");
        std::exit(exit_not_printed);
    }
}
