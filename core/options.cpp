#include "core/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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
    const char* name;  // as getopt_long's table names it, without the "--"
    void (*write)(const option_program& program);
    const char* unwritten;  // the message when standard output does not take it
};

namespace {

constexpr option_answer answers[] = {
    {"help", write_help, "Problem writing help"},
    {"version", write_version, "Problem writing version"},
};

// What getopt_long answers for a long option: this and its index in
// answers, past every byte a short option's letter can be.
constexpr int answer_code = 0x100;

// getopt_long's table of the long options; its last row all zero.
struct long_table {
    option rows[std::size(answers) + 1];
};
constexpr long_table make_long_table() {
    long_table t{};
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        t.rows[i] = {answers[i].name, no_argument, nullptr, answer_code + static_cast<int>(i)};
    }
    return t;
}
constexpr long_table long_options = make_long_table();
static_assert(long_options.rows[std::size(answers)].name == nullptr);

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

// getopt_long's short options. The leading "-" hands each operand over in
// its place among the options, so that options may follow the directory,
// as lp takes them after its files, in every environment: with it the C
// library neither permutes nor stops at the first operand for
// POSIXLY_CORRECT, and a command line means the same whoever runs it.
struct short_letters {
    char text[1 + 2 * std::size(job_short_options) + 1];
};
constexpr short_letters make_short_letters(bool takes_job_options) {
    short_letters s{};
    std::size_t at = 0;
    s.text[at++] = '-';
    for (const short_option& o : job_short_options) {
        if (!takes_job_options) break;
        s.text[at++] = o.letter;
        s.text[at++] = ':';  // each takes a value
    }
    return s;
}
constexpr short_letters screen_letters = make_short_letters(false);
constexpr short_letters printer_letters = make_short_letters(true);
static_assert(screen_letters.text[1] == '\0' && printer_letters.text[2] == ':');

// One step of getopt_long over the words, the first from their start.
int next_option(int argc, char** words, const option_program& p, bool starting) {
    if (starting) optind = 0;  // 0: the C library starts its scan afresh
    return getopt_long(argc, words, (p.takes_job_options ? printer_letters : screen_letters).text,
                       long_options.rows, nullptr);
}

// A word getopt_long refuses, in its own words. The scan of the command
// line is silent, so that one it takes costs nothing; a refusal is read
// again with the C library's message caught (it writes it to stderr,
// which the C library lets a program set), so that the message reaches a
// terminal as every message of ours does, and with the program's own name
// first among the words, which the message names, however the program was
// started. Without memory for that, the message goes to standard error as
// the C library writes it.
[[noreturn]] void refuse_as_getopt_does(int argc, char** argv, const option_program& p) {
    std::vector<char*> words(argv, argv + argc);
    words[0] = const_cast<char*>(p.name);
    words.push_back(nullptr);
    char* said = nullptr;
    std::size_t said_size = 0;
    std::FILE* const caught = open_memstream(&said, &said_size);
    std::FILE* const errors = stderr;
    if (caught != nullptr) stderr = caught;
    opterr = 1;
    for (int code = next_option(argc, words.data(), p, true); code != '?' && code != -1;
         code = next_option(argc, words.data(), p, false)) {
    }
    stderr = errors;
    if (caught == nullptr || std::fclose(caught) != 0 || said_size == 0) fail_usage(p.name, nullptr);
    if (said[said_size - 1] == '\n') said[said_size - 1] = '\0';
    fail_usage(p.name, said);
}

// A refusal of our own, in the form of getopt_long's.
[[noreturn]] void refuse(const option_program& p, const char* before, const std::string& word, const char* after) {
    fail_usage(p.name, (std::string(p.name) + ": " + before + word + after).c_str());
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

// A short option's value, into the field it sets.
void take_value(const option_program& p, char letter, const char* value, option_line* line) {
    for (const short_option& o : job_short_options) {
        if (o.letter != letter) continue;
        switch (o.field) {
        case option_field::destination:
            line->destination = value;
            return;
        case option_field::copies:
            if (!read_copies(value, &line->copies)) refuse(p, "invalid number of copies: '", value, "'");
            return;
        case option_field::job_option:
            line->job_options.push_back(value);
            return;
        }
    }
}

// getopt_long's answer for an operand, in its place among the options.
constexpr int operand_code = 1;

}  // namespace

void option_read(int argc, char** argv, const option_program& program, option_line* line) {
    *line = option_line{};
    const char* second = nullptr;  // a second operand: refused once every option is read
    opterr = 0;
    // Operands come in their place among the options: the words stay in
    // their order.
    for (int code = next_option(argc, argv, program, true); code != -1; code = next_option(argc, argv, program, false)) {
        if (code == '?') refuse_as_getopt_does(argc, argv, program);
        if (code >= answer_code) {
            // As GNU programs do, the answer is given at once.
            line->answer = &answers[code - answer_code];
            return;
        }
        if (code != operand_code) {
            take_value(program, static_cast<char>(code), optarg, line);
        } else if (line->dir == nullptr) {
            line->dir = optarg;
        } else if (second == nullptr) {
            second = optarg;
        }
    }
    // After "--" the words left are operands.
    for (int i = optind; i < argc; ++i) {
        if (line->dir == nullptr) {
            line->dir = argv[i];
        } else if (second == nullptr) {
            second = argv[i];
        }
    }
    if (second != nullptr) refuse(program, "extra operand '", second, "'");
}

int option_answer_write(const option_answer* answer, const option_program& program) {
    answer->write(program);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail(exit_not_delivered, "%s", answer->unwritten);
    return exit_ok;
}
