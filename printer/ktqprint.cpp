// ktqprint: the list of KTQ files on the default printer.
#include "core/fail.h"
#include "core/lister.h"
#include "printer/print_list.h"

void list_files(const char* dir_text) { print_list(dir_text, print_job); }

void finish_list() {
    if (!print_finish()) fail(exit_not_delivered, "Problem printing list");
}
