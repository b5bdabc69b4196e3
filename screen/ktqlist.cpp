// ktqlist: the list of KTQ files on the terminal, a screenful at a time.
#include "core/run.h"
#include "screen/show_list.h"

namespace {

void list_files(const char* dir_text, const option_line&) { show_list(dir_text); }

constexpr lister screen_lister = {
    {"ktqlist", "List the KTQ files of the current directory, a screenful at a time.", false},
    list_files,
    show_list_end,
};

}  // namespace

int main(int argc, char** argv) { return ktq_run(argc, argv, screen_lister); }
