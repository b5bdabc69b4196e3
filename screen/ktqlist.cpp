// ktqlist: the list of KTQ files on the terminal, a screenful at a time.
#include <cstdio>

#include "core/fail.h"
#include "core/lister.h"
#include "screen/show_list.h"

void list_files(const char* dir_text) { show_list(dir_text); }

// A list that did not reach its file or device is no success.
void finish_list() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        fail(exit_not_delivered, "Problem writing list");
    }
}
