#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/fail.h"
#include "core/lister.h"
#include "core/scan.h"

namespace {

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
    if (count == scan_unreadable) fail(exit_unreadable_directory, "Problem reading directory %s", dir_text.c_str());
    if (count != 0) {
        list_files(dir_text.c_str());
    } else {
        tell("No *.KTQ files in %s", dir_text.c_str());
    }
    finish_list();
    return exit_ok;
}
