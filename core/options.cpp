#include "core/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "core/fail.h"

// KTQ_VERSION comes from the build: the project's release, set in one place.

namespace {

void write_help(const option_program& p) {
    std::printf(
        "Usage: %s [OPTION]... [DIR]\n"
        "%s\n"
        "With DIR, the KTQ files of DIR instead of the current directory.\n"
        "\n",
        p.name, p.summary);
    if (p.takes_job_options) {
        std::printf(
            "  -d, -P DEST          print on DEST (DEST/INSTANCE) instead of the default\n"
            "  -n COPIES            print COPIES copies\n"
            "  -o NAME=VALUE        ask the job for an option, as lp(1) does; repeatable\n");
    }
    std::printf(
        "      --help           display this help and exit\n"
        "      --version        output version information and exit\n"
        "\n"
        "Full documentation: man %s\n",
        p.name);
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

constexpr option_answer answers[] = {
    {"--help", write_help, "Problem writing help"},
    {"--version", write_version, "Problem writing version"},
};

// What a short option sets in the line; each takes a value.
enum class option_field { destination, copies, job_option };

struct short_option {
    char letter;
    option_field field;
};

// The printer's options, in lp's and lpr's letters.
constexpr short_option job_short_options[] = {
    {'d', option_field::destination},
    {'P', option_field::destination},
    {'n', option_field::copies},
    {'o', option_field::job_option},
};

// Each letter means one thing.
constexpr bool letters_distinct() {
    for (std::size_t i = 0; i < std::size(job_short_options); ++i) {
        for (std::size_t k = i + 1; k < std::size(job_short_options); ++k) {
            if (job_short_options[i].letter == job_short_options[k].letter) return false;
        }
    }
    return true;
}
static_assert(letters_distinct());

// The words of a refusal, with the word refused in them.
[[noreturn]] void refuse(const option_program& p, const char* before, const std::string& word, const char* after) {
    fail_usage(p.name, (before + word + after).c_str());
}

// A count of copies: decimal digits only, 1 to option_most_copies.
bool read_copies(const char* text, int* copies) {
    if (*text < '0' || *text > '9') return false;
    long long n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        n = n * 10 + (*c - '0');
        if (n > option_most_copies) return false;
    }
    if (n < 1) return false;
    *copies = static_cast<int>(n);
    return true;
}

void read_long(const char* word, const option_program& p, option_line* line) {
    const std::size_t name_end = std::strcspn(word, "=");
    for (const option_answer& a : answers) {
        if (std::strncmp(word, a.name, name_end) != 0 || a.name[name_end] != '\0') continue;
        if (word[name_end] == '=') refuse(p, "option '", a.name, "' doesn't allow an argument");
        if (line->answer == nullptr) line->answer = &a;
        return;
    }
    refuse(p, "unrecognized option '", word, "'");
}

// A short option and its value (every one takes one): the rest of the
// word, else the next word. The index of the last word taken.
int read_short(int argc, char** argv, int i, const option_program& p, option_line* line) {
    const char* word = argv[i];
    const short_option* found = nullptr;
    if (p.takes_job_options) {
        for (const short_option& o : job_short_options) {
            if (o.letter == word[1]) found = &o;
        }
    }
    if (found == nullptr) refuse(p, "invalid option -- '", std::string(1, word[1]), "'");
    const char* value = word[2] != '\0' ? word + 2 : nullptr;
    if (value == nullptr) {
        if (i + 1 >= argc) refuse(p, "option requires an argument -- '", std::string(1, word[1]), "'");
        value = argv[++i];
    }
    switch (found->field) {
    case option_field::destination:
        line->destination = value;
        break;
    case option_field::copies:
        if (!read_copies(value, &line->copies)) refuse(p, "invalid number of copies: '", value, "'");
        break;
    case option_field::job_option:
        line->job_options.push_back(value);
        break;
    }
    return i;
}

}  // namespace

void option_read(int argc, char** argv, const option_program& program, option_line* line) {
    *line = option_line{};
    const char* second = nullptr;  // a second operand: refused once every option is read
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const bool is_option = !options_ended && word[0] == '-' && word[1] != '\0';
        if (is_option && std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (is_option && word[1] == '-') {
            read_long(word, program, line);
            // As GNU programs do, the answer is given at once.
            if (line->answer != nullptr) return;
        } else if (is_option) {
            i = read_short(argc, argv, i, program, line);
        } else if (line->dir == nullptr) {
            line->dir = word;
        } else if (second == nullptr) {
            second = word;
        }
    }
    if (second != nullptr) refuse(program, "extra operand '", second, "'");
}

int option_answer_write(const option_answer* answer, const option_program& program) {
    answer->write(program);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail(exit_not_delivered, "%s", answer->unwritten);
    return exit_ok;
}
