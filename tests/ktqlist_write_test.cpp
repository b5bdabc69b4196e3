// ktqlist on a real pseudo-terminal where what it writes goes nowhere:
// standard output that takes nothing ends the run at once, and the
// messages of a refused command line end their lines on the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/pty_session.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqlist = program_under_test("KTQLIST", KTQLIST_PATH);

// Standard output that takes nothing, with 200 files (8 pauses) and keys
// typed ahead for every pause: no pause is made, no key read, the terminal
// is as found, and the run ends with the list's message and status 6 at
// once (the bound is generous: a run that waited would wait for ever).
TEST(KtqlistWrite, OutputThatTakesNothingEndsTheRunAtTheFirstWrite) {
    temp_dir d;
    make_numbered_files(d, 199);
    write_ktq_text(d.file("a_clear.ktq"), "\x1b[2J");  // nor does the screen get a file's control
    const struct {
        const char* what;
        pty_options options;
    } cases[] = {
        {"a device that is full", {.stdout_path = "/dev/full"}},
        {"standard output closed", {.stdout_closed = true}},
    };
    const std::string typed = "12345678";
    for (const auto& c : cases) {
        pty_session s;
        pty_options o = c.options;
        o.cwd = d.path;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(pty_start(&s, {ktqlist}, o)) << c.what;
        pty_type(&s, typed);
        int signal = 0;
        EXPECT_EQ(pty_finish(&s, 10, &signal), 6) << c.what;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // The keys stay unread: the terminal echoes them as it received
        // them, before or after the message, never in it.
        std::string shown = s.screen;
        if (const std::size_t keys = shown.find(typed); keys != std::string::npos) shown.erase(keys, typed.size());
        EXPECT_EQ(shown, "Problem writing list\r\n") << c.what;
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << c.what;
        // A run that waited at a pause would have waited for a key.
        EXPECT_LT(took.count(), 2.0) << c.what << ": no key should be asked for";
    }
}

// A refused command line on a terminal: each of the two lines ends its
// own line once, so the shell's prompt starts a fresh one.
TEST(KtqlistWrite, RefusalsEndTheirLinesOnATerminal) {
    temp_dir d;
    const struct {
        const char* arg;
        const char* message;
    } cases[] = {
        {"-x", "invalid option -- 'x'"},
        {"--frob", "unrecognized option '--frob'"},
        {"--=1", "option '--=1' is ambiguous; possibilities: '--help' '--version'"},
    };
    for (const auto& c : cases) {
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist, c.arg}, {.cwd = d.path})) << c.arg;
        int signal = 0;
        EXPECT_EQ(pty_finish(&s, 10, &signal), 1) << c.arg;
        EXPECT_EQ(s.screen, std::string("ktqlist: ") + c.message + "\r\nTry 'ktqlist --help' for more information.\r\n")
            << c.arg;
    }
}

}  // namespace
