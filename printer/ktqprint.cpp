// ktqprint: the list of KTQ files on the default printer.
#include "core/fail.h"
#include "core/run.h"
#include "printer/print_list.h"

namespace {

void list_files(const char* dir_text) { print_list(dir_text, print_job); }

void finish_list() {
    if (!print_finish()) fail(exit_not_delivered, "Problem printing list");
}

constexpr lister printer_lister = {
    {"ktqprint", "Print the list of the KTQ files of the current directory."},
    list_files,
    finish_list,
};

}  // namespace

int main(int argc, char** argv) { return ktq_run(argc, argv, printer_lister); }
