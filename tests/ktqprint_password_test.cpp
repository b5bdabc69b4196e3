// ktqprint at the scheduler's password prompt, on a real pseudo-terminal:
// a queue that asks for a password, and a signal while the prompt waits.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/private_cupsd.h"
#include "tests/pty_session.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);

// A queue whose jobs need a password: over TCP the scheduler cannot see
// who the user is, so the print service asks for one.
const std::string password_policy =
    "<Policy password>\n  <Limit Create-Job Print-Job Send-Document>\n    AuthType Basic\n    Require valid-user\n"
    "    Order deny,allow\n  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
    // One that wants it for every question, before there is any job.
    "<Policy locked>\n  <Limit All>\n    AuthType Basic\n    Require valid-user\n    Order deny,allow\n"
    "  </Limit>\n</Policy>\n";

class KtqprintPassword : public ::testing::Test {
protected:
    private_cupsd cupsd;
    temp_dir dir;
    temp_dir home;
    temp_dir state;  // no certificate of a scheduler's own for the library to find

    void SetUp() override {
        if (const std::string why = loopback_down(); !why.empty()) GTEST_SKIP() << why;
        cupsd_setup setup;
        setup.raw_queues = {"password", "locked"};
        setup.policies = password_policy;
        setup.listen_tcp = true;
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
        ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "password", "-o", "printer-op-policy=password"}, &why)) << why;
        ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "locked", "-o", "printer-op-policy=locked"}, &why)) << why;
        write_ktq_text(dir.file("a.ktq"), "one");
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    bool start_at_prompt(pty_session* s, const std::string& queue = "password", bool as_job = false) {
        pty_options o;
        o.cwd = dir.path;
        o.as_job = as_job;
        const std::vector<std::string> argv = {
            "/usr/bin/env", "CUPS_SERVER=127.0.0.1:" + std::to_string(cupsd.port), "HOME=" + home.path,
            "CUPS_STATEDIR=" + state.path, "PRINTER=" + queue, ktqprint};
        return pty_start(s, argv, o) && pty_wait_for(s, "Password for ", 1, 10);
    }
};

// SIGTERM, a logout's SIGHUP and a SIGINT sent with kill at the prompt end
// the run by that signal at once, with no job left and the terminal's
// modes as they were before the run: while the job is being made, and
// while the queue is still being asked what it is.
TEST_F(KtqprintPassword, SignalAtThePromptEndsTheRunByIt) {
    const struct {
        const char* queue;
        int sig;
        bool typed;  // Ctrl-C typed on the terminal rather than sent with kill
    } cases[] = {{"password", SIGTERM, false}, {"password", SIGHUP, false}, {"password", SIGINT, false},
                 {"password", SIGINT, true},   {"locked", SIGTERM, false},   {"locked", SIGHUP, false},
                 {"locked", SIGINT, false}};
    for (const auto& c : cases) {
        const int sig = c.sig;
        SCOPED_TRACE(std::string(c.queue) + ", " + strsignal(sig) + (c.typed ? ", typed" : ""));
        pty_session s;
        ASSERT_TRUE(start_at_prompt(&s, c.queue)) << s.screen;
        // The prompt as lp shows it, the password typed without echo.
        EXPECT_NE(s.screen.find("Password for "), std::string::npos);
        EXPECT_NE(s.screen.find(" on 127.0.0.1? "), std::string::npos) << s.screen;
        pty_read_for(&s, 0.2);
        EXPECT_EQ(pty_modes(&s).c_lflag & ECHO, 0U) << "the password would show as it is typed";
        const auto sent = std::chrono::steady_clock::now();
        if (c.typed) {
            pty_type(&s, "\x03");
        } else {
            kill(s.job, sig);
        }
        int signal = 0;
        const int status = pty_finish(&s, 5, &signal);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
        EXPECT_EQ(status, -1) << s.screen;
        EXPECT_EQ(signal, sig);
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << "the terminal's modes were not put back";
        EXPECT_EQ(cupsd_job_count(cupsd), 0);
        EXPECT_EQ(s.screen.find("Printing list"), std::string::npos);
    }
}

// Waits until the terminal echoes (or no longer echoes) what is typed.
bool wait_echo(pty_session* s, bool on, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (((pty_modes(s).c_lflag & ECHO) != 0) != on) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pty_read_for(s, 0.01);
    }
    return true;
}

// A stop at the prompt (Ctrl-Z, or a signal that stops a job at the
// terminal): the modes are put back before the job stops; continued, it
// turns echo off again and asks again on a line of its own, and nothing
// typed after is shown.
TEST_F(KtqprintPassword, AStopAtThePromptShowsNothingTypedAfterIt) {
    const struct {
        const char* what;
        int sig;  // 0: Ctrl-Z typed
    } cases[] = {{"Ctrl-Z", 0}, {"SIGTSTP", SIGTSTP}, {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pty_session s;
        ASSERT_TRUE(start_at_prompt(&s, "password", true)) << s.screen;
        ASSERT_TRUE(wait_echo(&s, false, 10));
        if (c.sig == 0) {
            pty_type(&s, "\x1a");
        } else {
            kill(s.job, c.sig);
        }
        ASSERT_TRUE(pty_wait_stopped(s.job, 10));
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << "stopped with the prompt's modes";
        // As the shell does for a stopped job, then fg.
        ASSERT_EQ(tcsetattr(s.master, TCSANOW, &s.initial), 0);
        ASSERT_EQ(kill(s.job, SIGCONT), 0);
        ASSERT_TRUE(pty_wait_for(&s, "Password for ", 2, 10)) << "not asked again\n" << s.screen;
        ASSERT_TRUE(wait_echo(&s, false, 10)) << "asked again with echo on";
        const std::size_t again = s.screen.rfind("Password for ");
        EXPECT_TRUE(again > 0 && s.screen[again - 1] == '\n') << s.screen;
        // Typed, then taken back whole (the line's kill key): an empty
        // answer, which ends the run, and each byte typed would be shown
        // by then if echo were on.
        pty_type(&s, "typed-after-fg\x15\r");
        int signal = 0;
        EXPECT_EQ(pty_finish(&s, 10, &signal), 7) << s.screen;
        EXPECT_EQ(s.screen.find("typed-after"), std::string::npos) << "echoed:\n" << s.screen;
        EXPECT_EQ(count_of(s.screen, "Password for "), 2);
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
        EXPECT_EQ(cupsd_job_count(cupsd), 0);
    }
}

// An empty answer is no password: the scheduler's refusal is told, and
// the terminal is as it was.
TEST_F(KtqprintPassword, NoPasswordIsTheSchedulersRefusal) {
    pty_session s;
    ASSERT_TRUE(start_at_prompt(&s)) << s.screen;
    pty_read_for(&s, 0.2);
    pty_type(&s, "\r");
    int signal = 0;
    EXPECT_EQ(pty_finish(&s, 10, &signal), 7) << s.screen;
    EXPECT_NE(s.screen.find("Problem opening printer: Unauthorized"), std::string::npos) << s.screen;
    EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

// Another server behind a forwarding queue that wants a password for
// every question is never answered with one: no prompt, and the job goes
// to the forwarding queue.
TEST(KtqprintPasswordElsewhere, AnotherServerIsNeverAnswered) {
    if (const std::string why = loopback_down(); !why.empty()) GTEST_SKIP() << why;
    private_cupsd remote;
    private_cupsd local;
    std::string why;
    ASSERT_TRUE(start_cupsd(&remote,
                            {.with_default_queue = true,
                             .listen_tcp = true,
                             .policies = "<Policy locked>\n  <Limit All>\n    AuthType Basic\n    Require valid-user\n"
                                         "    Order deny,allow\n  </Limit>\n</Policy>\n"},
                            &why))
        << why;
    ASSERT_TRUE(cupsd_admin(remote, {"lpadmin", "-p", "ktqtest", "-o", "printer-op-policy=locked"}, &why)) << why;
    cupsd_setup setup;
    setup.forwards = {{"fwd", "ipp://127.0.0.1:" + std::to_string(remote.port) + "/printers/ktqtest"}};
    ASSERT_TRUE(start_cupsd(&local, setup, &why)) << why;
    temp_dir dir;
    temp_dir home;
    temp_dir state;
    write_ktq_text(dir.file("a.ktq"), "one");
    pty_session s;
    pty_options o;
    o.cwd = dir.path;
    ASSERT_TRUE(pty_start(&s,
                          {"/usr/bin/env", "CUPS_SERVER=" + local.socket, "HOME=" + home.path,
                           "CUPS_STATEDIR=" + state.path, "PRINTER=fwd", ktqprint},
                          o));
    int signal = 0;
    EXPECT_EQ(pty_finish(&s, 20, &signal), 0) << s.screen;
    EXPECT_EQ(s.screen.find("Password"), std::string::npos) << s.screen;
    EXPECT_NE(s.screen.find("request id is fwd-1 (1 file(s))"), std::string::npos) << s.screen;
    stop_cupsd(&local);
    stop_cupsd(&remote);
}

}  // namespace
