#include "core/options.h"

#include <cstdio>
#include <cstring>

#include "core/fail.h"

// KTQ_VERSION comes from the build: the project's release, set in one place.

namespace {

void write_help(const option_program& p) {
    std::printf(
        "Usage: %s [OPTION]\n"
        "%s\n"
        "Any other argument is ignored.\n"
        "\n"
        "      --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "\n"
        "Full documentation: man %s\n",
        p.name, p.summary, p.name);
}

void write_version(const option_program& p) {
    std::printf(
        "%s (ktq) %s\n"
        "Copyright 2026 the ktq developers.\n"
        "MIT License: you are free to change and share it; there is NO WARRANTY.\n",
        p.name, KTQ_VERSION);
}

}  // namespace

struct option_answer {
    const char* name;
    void (*write)(const option_program& program);
    const char* unwritten;  // the message when standard output does not take it
};

namespace {

constexpr option_answer options[] = {
    {"--help", write_help, "Problem writing help"},
    {"--version", write_version, "Problem writing version"},
};

}  // namespace

const option_answer* option_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return nullptr;
        for (const option_answer& o : options) {
            if (std::strcmp(argv[i], o.name) == 0) return &o;
        }
    }
    return nullptr;
}

int option_answer_write(const option_answer* answer, const option_program& program) {
    answer->write(program);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail(exit_not_delivered, "%s", answer->unwritten);
    return exit_ok;
}
