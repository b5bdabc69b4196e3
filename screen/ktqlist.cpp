// ktqlist: the list of KTQ files on the terminal, a screenful at a time.
#include <cstdio>
#include <cstdlib>

#include "core/lister.h"
#include "screen/show_list.h"

namespace {
constexpr int exit_not_written = 6;
}

void list_files(const char* dir_text) { show_list(dir_text); }

// A list that did not reach its file or device is no success.
void finish_list() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "Problem writing list");
        std::exit(exit_not_written);
    }
}
