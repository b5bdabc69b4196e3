// --help and --version of both programs, as a person and help2man ask
// them, and what the command line does not understand refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

struct program {
    const char* name;
    std::string path;
    std::size_t option_count;  // in --help: ktqprint's -d/-P, -n and -o besides
};
const program programs[] = {
    {"ktqlist", program_under_test("KTQLIST", KTQLIST_PATH), 2},
    {"ktqprint", program_under_test("KTQPRINT", KTQPRINT_PATH), 5},
};

// ktqprint with no scheduler to reach and no lpoptions of the user's, so
// that a run that lists ends the same way everywhere.
program_run run_in(const temp_dir& dir, const program& p, const std::vector<std::string>& args,
                   const std::string& stdout_path = "", const std::vector<std::string>& env = {}) {
    static const temp_dir home;
    std::vector<std::string> argv = {p.path};
    argv.insert(argv.end(), args.begin(), args.end());
    program_options o;
    o.cwd = dir.path;
    o.extra_env = {"CUPS_SERVER=/nonexistent/cups.sock", "HOME=" + home.path};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    o.stdout_path = stdout_path;
    return run_program(argv, o);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The options a help text lists, each with its words: the lines that
// begin with blanks and "-", the option up to a run of blanks.
std::vector<std::pair<std::string, std::string>> help_options(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& line : lines_of(help)) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at == 0 || at == std::string::npos || line[at] != '-') continue;
        const std::size_t end = line.find("  ", at);
        found.emplace_back(line.substr(at, end - at), line.substr(line.find_first_not_of(' ', end)));
    }
    return found;
}

// A manual page's source with its escaped hyphens as hyphens.
std::string man_page(const char* name) {
    std::string text = read_file(std::string(MAN_DIR) + "/" + name + ".1");
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
    return text;
}

// The options of a manual page's OPTIONS section, each with its words: a
// tagged paragraph whose tag is an option.
std::vector<std::pair<std::string, std::string>> man_options(const std::string& page) {
    std::vector<std::pair<std::string, std::string>> found;
    const std::vector<std::string> lines = lines_of(page);
    bool in_options = false;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) in_options = lines[i] == ".SH OPTIONS";
        if (!in_options || lines[i - 1] != ".TP") continue;
        // ".B --help", or "\fB-d\fR, \fB-P\fR DEST" as help2man writes a tag.
        std::string tag = lines[i].rfind(".B ", 0) == 0 ? lines[i].substr(3) : lines[i];
        for (const char* font : {"\\fB", "\\fR"}) {
            for (std::size_t at = tag.find(font); at != std::string::npos; at = tag.find(font)) tag.erase(at, 3);
        }
        if (tag.rfind("-", 0) == 0) found.emplace_back(tag, lines[i + 1]);
    }
    return found;
}

TEST(Options, HelpIsTheUsageOnStandardOutputAndNoList) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    for (const program& p : programs) {
        const program_run r = run_in(dir, p, {"--help"});
        EXPECT_EQ(r.exit_status, 0) << p.name;
        EXPECT_EQ(r.err, "") << p.name;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 2U) << p.name;
        EXPECT_EQ(lines[0], std::string("Usage: ") + p.name + " [OPTION]... [DIR]");
        EXPECT_EQ(r.out.find("KTQ files in"), std::string::npos) << p.name;
        EXPECT_EQ(r.out.find("listed"), std::string::npos) << p.name;

        // The manual page says the same: what it does and the options.
        const std::string page = man_page(p.name);
        std::string summary = lines[1];
        ASSERT_FALSE(summary.empty());
        summary[0] = static_cast<char>(summary[0] - 'A' + 'a');
        summary.pop_back();  // the full stop
        EXPECT_NE(page.find(std::string(".SH NAME\n") + p.name + " - " + summary + "\n"), std::string::npos)
            << p.name << ": " << lines[1];
        const auto listed = help_options(r.out);
        EXPECT_EQ(listed.size(), p.option_count) << r.out;
        EXPECT_EQ(man_options(page), listed) << p.name;
    }
}

TEST(Options, VersionIsTheProjectsReleaseEverywhere) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    const std::string changelog = read_file(CHANGELOG);
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')).find(std::string("ktq (") + KTQ_VERSION + ")"), 0U)
        << "the package's release is not " << KTQ_VERSION;
    for (const program& p : programs) {
        const program_run r = run_in(dir, p, {"--version"});
        EXPECT_EQ(r.exit_status, 0) << p.name;
        EXPECT_EQ(r.err, "") << p.name;
        EXPECT_EQ(lines_of(r.out).at(0), std::string(p.name) + " (ktq) " + KTQ_VERSION);
        EXPECT_EQ(r.out.find("listed"), std::string::npos) << p.name;
        const std::string page = man_page(p.name);
        EXPECT_NE(page.substr(0, page.find('\n')).find(std::string("\"ktq ") + KTQ_VERSION + "\""), std::string::npos)
            << p.name << "'s manual page names another release";
    }
}

// The first answer counts, wherever it stands among the operands; after
// "--" nothing is an option, so "--help" there is a directory's name.
TEST(Options, TheFirstAnswerBeforeTheEndOfOptionsCounts) {
    temp_dir dir;
    const struct {
        std::vector<std::string> args;
        const char* answer;  // the option that answers; "" for a directory named so
    } cases[] = {
        {{"--version", "--help"}, "--version"},
        {{"x", "--help", "--version"}, "--help"},
        {{"x", "y", "--version"}, "--version"},
        {{"--", "--help"}, ""},
        {{"--", "--version"}, ""},
    };
    for (const program& p : programs) {
        for (const auto& c : cases) {
            const program_run r = run_in(dir, p, c.args);
            const std::string where = std::string(p.name) + " " + c.args[0] + " " + c.args[1];
            if (*c.answer == '\0') {
                EXPECT_EQ(r.exit_status, 5) << where;
                EXPECT_EQ(r.out, "") << where;
                EXPECT_EQ(r.err, "Problem reading directory " + c.args.back()) << where;
                continue;
            }
            const program_run answer = run_in(dir, p, {c.answer});
            EXPECT_EQ(r.exit_status, 0) << where;
            EXPECT_EQ(r.out, answer.out) << where;
        }
    }
}

// Runs the program with standard error to a file, as "2>file" does.
program_run run_errors_to_file(const temp_dir& dir, const program& p, const std::vector<std::string>& args,
                               const std::string& err_path) {
    std::vector<std::string> words = {"-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", err_path, p.path};
    words.insert(words.end(), args.begin(), args.end());
    program run_sh = {"sh", "/bin/sh", 0};
    return run_in(dir, run_sh, words);
}

// What a program does not understand ends it with status 1 and a message
// that names the word, before anything is listed or a printer is looked
// for (ktqprint here has no scheduler: looking would end with 7). Both
// lines end with a line end, into a pipe and into a file alike, as GNU
// programs end theirs.
TEST(Options, WhatIsNotUnderstoodIsRefused) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    const struct {
        const char* program;  // "" for both
        std::vector<std::string> args;
        const char* message;  // after "<program>: "
    } cases[] = {
        {"", {"-h"}, "invalid option -- 'h'"},
        {"", {"-x"}, "invalid option -- 'x'"},
        {"", {"-V"}, "invalid option -- 'V'"},
        {"", {"--frobnicate"}, "unrecognized option '--frobnicate'"},
        {"", {"--HELP"}, "unrecognized option '--HELP'"},
        {"", {"--helpme"}, "unrecognized option '--helpme'"},
        {"", {"--versions"}, "unrecognized option '--versions'"},
        {"", {"--version=1"}, "option '--version' doesn't allow an argument"},
        {"", {"--he=1"}, "option '--help' doesn't allow an argument"},
        {"", {"--=1"}, "option '--=1' is ambiguous; possibilities: '--help' '--version'"},
        {"", {".", "other"}, "extra operand 'other'"},
        {"", {"a", "b", "c"}, "extra operand 'b'"},
        {"", {"-x", "--help"}, "invalid option -- 'x'"},
        {"", {".", "--frob", "--help"}, "unrecognized option '--frob'"},
        {"ktqlist", {"-d", "office"}, "invalid option -- 'd'"},
        {"ktqlist", {"-n2"}, "invalid option -- 'n'"},
        {"ktqprint", {"-d"}, "option requires an argument -- 'd'"},
        {"ktqprint", {"-P"}, "option requires an argument -- 'P'"},
        {"ktqprint", {"-o"}, "option requires an argument -- 'o'"},
        {"ktqprint", {".", "-n"}, "option requires an argument -- 'n'"},
        {"ktqprint", {"-n", "0"}, "invalid number of copies: '0'"},
        {"ktqprint", {"-n", "-1"}, "invalid number of copies: '-1'"},
        {"ktqprint", {"-n2x"}, "invalid number of copies: '2x'"},
        {"ktqprint", {"-n", ""}, "invalid number of copies: ''"},
        {"ktqprint", {"-n", "2147483648"}, "invalid number of copies: '2147483648'"},
        {"ktqprint", {"-d", "office", "-z"}, "invalid option -- 'z'"},
        {"ktqprint", {"-doffice", ".", ".."}, "extra operand '..'"},
        {"ktqprint", {"--destination=office"}, "unrecognized option '--destination=office'"},
    };
    const std::string err_file = dir.file("errors");
    for (const program& p : programs) {
        for (const auto& c : cases) {
            if (*c.program != '\0' && p.name != std::string(c.program)) continue;
            const std::string where = std::string(p.name) + " " + c.args[0];
            const std::string expected =
                std::string(p.name) + ": " + c.message + "\nTry '" + p.name + " --help' for more information.\n";
            const program_run r = run_in(dir, p, c.args);
            EXPECT_EQ(r.exit_status, 1) << where;
            EXPECT_EQ(r.out, "") << where;
            EXPECT_EQ(r.err, expected) << where << ", into a pipe";
            const program_run to_file = run_errors_to_file(dir, p, c.args, err_file);
            EXPECT_EQ(to_file.exit_status, 1) << where;
            EXPECT_EQ(read_file(err_file), expected) << where << ", into a file";
        }
    }
}

// Each long option is taken by any start of its name that is no other's,
// as getopt_long takes them; "--" alone ends the options.
TEST(Options, EveryUnambiguousStartOfALongOptionIsThatOption) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    for (const program& p : programs) {
        for (const std::string full : {"--help", "--version"}) {
            const program_run answer = run_in(dir, p, {full});
            ASSERT_EQ(answer.exit_status, 0) << p.name << " " << full;
            for (std::size_t length = 3; length <= full.size(); ++length) {
                const std::string start = full.substr(0, length);
                const program_run r = run_in(dir, p, {".", start});
                EXPECT_EQ(r.exit_status, 0) << p.name << " " << start;
                EXPECT_EQ(r.err, "") << p.name << " " << start;
                EXPECT_EQ(r.out, answer.out) << p.name << " " << start;
            }
        }
    }
}

// Words the printer's options take are not refused: the run goes on to
// look for the printer (none here) and says so.
TEST(Options, ThePrintersOptionsAreTakenInEitherForm) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    const std::vector<std::string> taken[] = {
        {"-d", "office"}, {"-doffice"}, {"-P", "office/draft"}, {"-n", "2"}, {"-n2"},
        {"-o", "media=A4"}, {"-o", "a=1 b=2", "-o", "c=3"}, {".", "-n", "9999"}, {"-d", "-n"},
    };
    for (const auto& args : taken) {
        const program_run r = run_in(dir, programs[1], args);
        EXPECT_EQ(r.exit_status, 7) << args[0] << " " << args.back() << ": " << r.err;
        EXPECT_EQ(r.err, "Problem opening printer") << args[0];
    }
}

// Options after the directory count as lp's do after its files, whatever
// the environment asks of the C library's option reader.
TEST(Options, OptionsAfterTheOperandCountInEveryEnvironment) {
    temp_dir dir;
    write_ktq_text(dir.file("a.ktq"), "listed");
    const std::vector<std::string> environments[] = {{}, {"POSIXLY_CORRECT=1"}};
    for (const auto& env : environments) {
        const std::string where = env.empty() ? "no POSIXLY_CORRECT" : env[0];
        const program_run help = run_in(dir, programs[0], {".", "--help"}, "", env);
        EXPECT_EQ(help.exit_status, 0) << where;
        EXPECT_EQ(help.out, run_in(dir, programs[0], {"--help"}).out) << where;
        const program_run printed = run_in(dir, programs[1], {".", "-d", "office", "-n", "2"}, "", env);
        EXPECT_EQ(printed.exit_status, 7) << where << ": " << printed.err;
        EXPECT_EQ(printed.err, "Problem opening printer") << where;
    }
}

// An answer that standard output cannot take is no success.
TEST(Options, AnswerThatCannotBeWrittenIsAFailure) {
    temp_dir dir;
    const struct {
        const char* option;
        const char* message;
    } cases[] = {
        {"--help", "Problem writing help"},
        {"--version", "Problem writing version"},
    };
    for (const program& p : programs) {
        for (const auto& c : cases) {
            const program_run r = run_in(dir, p, {c.option}, "/dev/full");
            EXPECT_EQ(r.exit_status, 6) << p.name << " " << c.option;
            EXPECT_EQ(r.err, c.message) << p.name << " " << c.option;
        }
    }
}

}  // namespace
