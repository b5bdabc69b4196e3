// A job ktqprint cannot finish is taken back with the job's own
// credentials, on a queue whose policy wants a password for every step of
// a job, taking it back too: the scheduler reached over TCP, where it
// asks, the password typed at the prompt on a real pseudo-terminal, and
// a password service of the scheduler's own that takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "tests/cupsd_restart.h"
#include "tests/private_cupsd.h"
#include "tests/pty_session.h"
#include "tests/run_program.h"
#include "tests/tcp_stall_proxy.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);

const std::string guarded_policy =
    "<Policy guarded>\n  <Limit Create-Job Print-Job Send-Document Cancel-Job Purge-Jobs>\n    AuthType Basic\n"
    "    Require valid-user\n    Order deny,allow\n  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
    "</Policy>\n";

class KtqprintTakeBack : public ::testing::Test {
protected:
    private_cupsd cupsd;
    temp_dir dir;
    temp_dir home;
    temp_dir state;  // no certificate of a scheduler's own for the library to find

    void start(long limit_request_body) {
        const std::string why_not = mount_namespace_unavailable();
        if (!why_not.empty()) GTEST_SKIP() << why_not;
        if (!loopback_down().empty()) GTEST_SKIP() << loopback_down();
        cupsd_setup setup;
        setup.with_default_queue = false;
        setup.raw_queues = {"guarded"};
        setup.policies = guarded_policy;
        setup.listen_tcp = true;
        setup.limit_request_body = limit_request_body;
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
        ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "guarded", "-o", "printer-op-policy=guarded"}, &why)) << why;
        ASSERT_TRUE(cupsd_restart(&cupsd, {.any_password = true}, &why)) << why;
        // A list of 200 entries, far more than a request's first part.
        for (int k = 0; k < 200; ++k) write_ktq_text(dir.file("s" + std::to_string(k) + ".ktq"), "entry");
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    // ktqprint on the guarded queue through the given TCP port, with the
    // password typed at its prompt.
    bool start_and_answer(pty_session* s, int port) {
        pty_options o;
        o.cwd = dir.path;
        const std::vector<std::string> argv = {"/usr/bin/env", "CUPS_SERVER=127.0.0.1:" + std::to_string(port),
                                               "HOME=" + home.path, "CUPS_STATEDIR=" + state.path, "PRINTER=guarded",
                                               ktqprint};
        if (!pty_start(s, argv, o) || !pty_wait_for(s, "Password for ", 1, 10)) return false;
        pty_read_for(s, 0.2);
        pty_type(s, "any password\r");
        return true;
    }
    std::vector<std::string> printed() {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(cupsd.out_dir)) files.push_back(e.path().filename());
        return files;
    }
};

// A document that fails half-way: the scheduler stops taking it (it is
// larger than a request may be), or the link to it goes down in the
// middle. Status 6 with the print service's reason, or what the link met
// where it said nothing, the user asked once, and no job left, not even
// among the finished ones: it is taken back over a connection of its own.
TEST_F(KtqprintTakeBack, DocumentThatFailsHalfWayLeavesNoJob) {
    const struct {
        const char* what;
        long limit_request_body;
        bool cut;
        std::vector<std::string> reasons;  // any one of them
    } cases[] = {
        {"refused by the scheduler", 4096, false, {"Request Entity Too Large"}},
        // What the link met; where it closed without an error, the print
        // library's own words for a request it could not finish, as lp
        // says them.
        {"the link cut", 0, true, {"Broken pipe", "Connection reset by peer", "Unable to finish request."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.limit_request_body);
        if (IsSkipped() || HasFatalFailure()) return;
        tcp_stall_proxy proxy;
        if (c.cut) {
            ASSERT_TRUE(start_tcp_stall_proxy(&proxy, cupsd.port, "List of *.KTQ files in", true));
        }
        pty_session s;
        ASSERT_TRUE(start_and_answer(&s, c.cut ? proxy.port : cupsd.port)) << s.screen;
        int signal = 0;
        EXPECT_EQ(pty_finish(&s, 20, &signal), 6) << s.screen;
        EXPECT_EQ(proxy.stalled, c.cut);
        const bool said = std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& r) {
            return s.screen.find("Problem printing list: " + r) != std::string::npos;
        });
        EXPECT_TRUE(said) << s.screen;
        EXPECT_EQ(count_of(s.screen, "Password for "), 1) << "the user was asked again: " << s.screen;
        EXPECT_EQ(cupsd_job_count(cupsd), 0) << read_file(cupsd.root + "/log/error_log");
        EXPECT_TRUE(printed().empty());
        stop_tcp_stall_proxy(&proxy);
        stop_cupsd(&cupsd);
    }
}

// Ctrl-C once the whole document is handed over and the scheduler has
// not answered: the job is cancelled with the job's credentials, and
// nothing is printed.
TEST_F(KtqprintTakeBack, InterruptDuringTheHandOverCancelsTheJob) {
    start(0);
    if (IsSkipped() || HasFatalFailure()) return;
    tcp_stall_proxy proxy;
    ASSERT_TRUE(start_tcp_stall_proxy(&proxy, cupsd.port, "List of *.KTQ files in"));
    pty_session s;
    ASSERT_TRUE(start_and_answer(&s, proxy.port)) << s.screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!proxy.client_waiting && std::chrono::steady_clock::now() < deadline) pty_read_for(&s, 0.01);
    ASSERT_TRUE(proxy.client_waiting) << "ktqprint never finished handing over its job: " << s.screen;
    kill(s.job, SIGINT);
    int signal = 0;
    EXPECT_EQ(pty_finish(&s, 10, &signal), -1) << s.screen;
    EXPECT_EQ(signal, SIGINT);
    stop_tcp_stall_proxy(&proxy);
    EXPECT_EQ(cupsd_active_jobs(cupsd), 0);
    EXPECT_EQ(cupsd_job_state(cupsd, 1), IPP_JSTATE_CANCELED) << read_file(cupsd.root + "/log/error_log");
    // Long enough for a job that was not taken back to reach the printer.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(printed().empty());
}

}  // namespace
