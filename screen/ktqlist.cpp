// ktqlist: the list of KTQ files on the terminal, a screenful at a time.
#include <cstdio>

#include "core/fail.h"
#include "core/run.h"
#include "screen/show_list.h"

namespace {

void list_files(const char* dir_text, const option_line&) { show_list(dir_text); }

// A list that did not reach its file or device is no success.
void finish_list() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        fail(exit_not_delivered, "Problem writing list");
    }
}

constexpr lister screen_lister = {
    {"ktqlist", "List the KTQ files of the current directory, a screenful at a time.", false},
    list_files,
    finish_list,
};

}  // namespace

int main(int argc, char** argv) { return ktq_run(argc, argv, screen_lister); }
