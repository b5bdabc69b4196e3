#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fail.h"
#include "core/lister.h"
#include "core/scan.h"

// KTQ_PROGRAM, KTQ_SUMMARY and KTQ_VERSION come from the build: the
// program's name, what it does in one line, and the project's release.

namespace {

// The current directory, whole, for the whole run; "." when the system
// cannot say.
const char* dir_text = nullptr;

const char* current_dir_text() {
    char* path = getcwd(nullptr, 0);
    if (path != nullptr) return path;
    if (errno == ENOMEM) scan_out_of_memory();
    return ".";
}

void run() {
    dir_text = current_dir_text();
    const int16_t count = scan_directory();
    if (count == scan_unreadable) fail(exit_unreadable_directory, "Problem reading directory %s", dir_text);
    if (count != 0) {
        list_files(dir_text);
    } else {
        tell("No *.KTQ files in %s", dir_text);
    }
    finish_list();
}

// What a person asks any command before using it, as GNU programs answer
// it: how it is used, or which release it is, on standard output, instead
// of the list. Every other argument is ignored, as the list takes none.
void write_help() {
    std::printf(
        "Usage: %s [OPTION]\n"
        "%s\n"
        "Any other argument is ignored.\n"
        "\n"
        "      --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "\n"
        "Full documentation: man %s\n",
        KTQ_PROGRAM, KTQ_SUMMARY, KTQ_PROGRAM);
}

void write_version() {
    std::printf(
        "%s (ktq) %s\n"
        "Copyright 2026 the ktq developers.\n"
        "MIT License: you are free to change and share it; there is NO WARRANTY.\n",
        KTQ_PROGRAM, KTQ_VERSION);
}

struct option_answer {
    const char* name;
    void (*write)();
    const char* unwritten;  // the message when standard output does not take it
};
constexpr option_answer options[] = {
    {"--help", write_help, "Problem writing help"},
    {"--version", write_version, "Problem writing version"},
};

// The first option named before a "--" (after which nothing is an option);
// null when there is none.
const option_answer* asked_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return nullptr;
        for (const option_answer& o : options) {
            if (std::strcmp(argv[i], o.name) == 0) return &o;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const option_answer* o = asked_option(argc, argv)) {
        o->write();
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail(exit_not_delivered, "%s", o->unwritten);
        return exit_ok;
    }
    // Memory that cannot be had ends the run with its message and status,
    // wherever it was asked for, never with an exception.
    std::set_new_handler(scan_out_of_memory);
    try {
        run();
    } catch (const std::bad_alloc&) {
        scan_out_of_memory();
    }
    return exit_ok;
}
