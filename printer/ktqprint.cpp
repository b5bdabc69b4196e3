// ktqprint: the list of KTQ files on the default printer.
#include "core/fail.h"
#include "core/run.h"
#include "printer/print_list.h"

namespace {

// The destination and the job's options, as the command line gives them.
void list_files(const char* dir_text, const option_line& line) {
    const host_print_request request = {line.destination, line.copies, line.job_options.data(),
                                        line.job_options.size()};
    print_list(dir_text, request, print_job);
}

// A list the scheduler did not take whole says why, as a refusal to make
// the job does.
void finish_list() {
    if (print_finish()) return;
    const char* reason = print_refusal();
    if (*reason == '\0') fail(exit_not_delivered, "Problem printing list");
    fail(exit_not_delivered, "Problem printing list: %s", reason);
}

constexpr lister printer_lister = {
    {"ktqprint", "Print the list of the KTQ files of the current directory.", true},
    list_files,
    finish_list,
};

}  // namespace

int main(int argc, char** argv) { return ktq_run(argc, argv, printer_lister); }
