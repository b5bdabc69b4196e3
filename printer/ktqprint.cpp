// ktqprint: the list of KTQ files on the default printer.
#include <cstdio>

#include "core/fail.h"
#include "core/lister.h"
#include "platform/host_printer.h"
#include "printer/print_list.h"

void list_files(const char* dir_text) { print_list(dir_text); }

void finish_list() {
    if (host_printer_finish() != 0) {
        fail(exit_not_delivered, "Problem printing list");
    }
}
