#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/lister.h"
#include "core/scan.h"

namespace {

constexpr int exit_unreadable_directory = 5;

// The current directory, whole; "." when the system cannot say.
std::string current_dir_text() {
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) return ".";
    std::string text(path);
    std::free(path);
    return text;
}

}  // namespace

int main() {
    const std::string dir_text = current_dir_text();
    const int16_t count = scan_directory();
    if (count == scan_unreadable) {
        std::fprintf(stderr, "Problem reading directory %s", dir_text.c_str());
        std::exit(exit_unreadable_directory);
    }
    if (count != 0) {
        list_files(dir_text.c_str());
    } else {
        std::fprintf(stderr, "No *.KTQ files in %s", dir_text.c_str());
    }
    finish_list();
    return 0;
}
