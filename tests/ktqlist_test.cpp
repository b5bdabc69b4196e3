// ktqlist from end to end on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/pty_session.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqlist = program_under_test("KTQLIST", KTQLIST_PATH);
const std::string prompt = "Press any key to proceed (Ctrl-Break to abort)";

// n files e001.ktq ..., each described by its own number.
void make_numbered_files(const temp_dir& d, int n) {
    for (int k = 1; k <= n; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d.ktq", k);
        write_ktq_text(d.file(name), "desc " + std::to_string(k));
    }
}

class Ktqlist : public ::testing::Test {
protected:
    temp_dir dir;
    pty_session pty;

    void TearDown() override {
        if (pty.pid > 0) {
            kill(pty.pid, SIGKILL);
            if (pty.job != pty.pid) kill(pty.job, SIGKILL);
            waitpid(pty.pid, nullptr, WNOHANG);
        }
        pty_close(&pty);
    }

    void make_files(int n) { make_numbered_files(dir, n); }

    void start(const pty_options& extra = {}) {
        pty_options o = extra;
        o.cwd = dir.path;
        ASSERT_TRUE(pty_start(&pty, {ktqlist}, o));
    }

    std::string summary(int n) const { return std::to_string(n) + " *.KTQ files found in " + dir.path; }

    int finish(int* signal) {
        const int status = pty_finish(&pty, 30, signal);
        pty.pid = -1;
        return status;
    }
};

// Waits for the count-th prompt and for the terminal to be reading keys,
// as a person waits for the prompt before pressing a key.
bool wait_prompt(pty_session* s, int count) {
    return pty_wait_for(s, prompt, count, 20) && pty_wait_key_modes(s, 20);
}

// Entry lines shown before the first occurrence of text on the screen.
int lines_before(const std::string& screen, const std::string& text, int occurrence) {
    std::size_t at = 0;
    for (int i = 0; i < occurrence; ++i) at = screen.find(text, i == 0 ? 0 : at + 1);
    return count_of(screen.substr(0, at), "desc ");
}

TEST_F(Ktqlist, PausesAfterEachScreenful) {
    const struct {
        int entries;
        std::vector<int> pauses_after;
    } cases[] = {{21, {}}, {22, {22}}, {23, {22}}, {45, {22, 45}}, {200, {22, 45, 68, 91, 114, 137, 160, 183}}};
    for (const auto& c : cases) {
        temp_dir d;
        make_numbered_files(d, c.entries);
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path}));
        const std::string done = std::to_string(c.entries) + " *.KTQ files found in " + d.path;
        for (std::size_t p = 0; p < c.pauses_after.size(); ++p) {
            ASSERT_TRUE(wait_prompt(&s, static_cast<int>(p) + 1)) << c.entries << " entries";
            EXPECT_EQ(lines_before(s.screen, prompt, static_cast<int>(p) + 1), c.pauses_after[p]);
            if (p == 0) {
                // The pause holds until a key comes.
                pty_read_for(&s, 0.2);
                EXPECT_EQ(count_of(s.screen, "desc "), c.pauses_after[0]);
                EXPECT_EQ(s.screen.find(done), std::string::npos);
            }
            pty_type(&s, " ");
        }
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), 0) << c.entries << " entries";
        EXPECT_EQ(count_of(s.screen, prompt), static_cast<int>(c.pauses_after.size()));
        EXPECT_EQ(count_of(s.screen, "desc "), c.entries);
        // The summary ends the screen with no line end.
        EXPECT_EQ(s.screen.substr(s.screen.size() - done.size()), done);
        if (!c.pauses_after.empty() && c.pauses_after.back() == c.entries) {
            EXPECT_EQ(s.screen.substr(s.screen.size() - done.size() - prompt.size() - 2), prompt + "\r\n" + done);
        }
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial));
        pty_close(&s);
    }
}

TEST_F(Ktqlist, RedirectedOutputHoldsTheListAndThePromptsStayOnTheTerminal) {
    make_files(30);
    write_ktq_text(dir.file("esc.ktq"), "\x1b[2J\x07");
    const std::string out = dir.file("list.out");
    start({.stdout_path = out});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "k");
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_EQ(pty.screen, prompt + "\r\n");

    std::string expected = "\rList of *.KTQ files in " + dir.path + "\n\r";
    for (int k = 1; k <= 30; ++k) {
        const std::string desc = "desc " + std::to_string(k);
        char line[128];
        std::snprintf(line, sizeof line, "e%03d     %5zu ", k, 56 + desc.size() + 1);
        expected += line;
        expected += std::string(16, '?');  // the stamp, compared below
        expected += " " + desc + std::string(39 - desc.size(), ' ') + "\n";
    }
    expected += "esc         62 " + std::string(16, '?') + " \x1b[2J\x07" + std::string(34, ' ') + "\n";
    expected += summary(31);
    std::string got = read_file(out);
    ASSERT_EQ(got.size(), expected.size());
    // Blank out the stamps, which depend on when the files were made.
    std::size_t line_start = got.find('\n') + 2;
    for (int k = 0; k < 31; ++k) {
        got.replace(line_start + 15, 16, std::string(16, '?'));
        line_start = got.find('\n', line_start) + 1;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Ktqlist, ControlBytesAreShownAsQuestionMarksOnTheTerminal) {
    write_ktq_text(dir.file("bad.ktq"), "\x1b]0;owned\x07\x1b[2Jok\x7f");
    start();
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find("?]0;owned??[2Jok?"), std::string::npos) << pty.screen;
    EXPECT_EQ(pty.screen.find('\x1b'), std::string::npos);
    EXPECT_EQ(pty.screen.find('\x07'), std::string::npos);
}

TEST_F(Ktqlist, KeysTypedAheadEndOnePauseEach) {
    make_files(70);  // pauses after 22, 45 and 68
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "ab");
    ASSERT_TRUE(pty_wait_for(&pty, prompt, 3, 20));
    pty_read_for(&pty, 0.2);
    EXPECT_EQ(pty.screen.find(summary(70)), std::string::npos);  // the third pause waits
    pty_type(&pty, "c");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_EQ(count_of(pty.screen, prompt), 3);
}

TEST_F(Ktqlist, KeysWithoutACodeAndSequencesEndAPauseUnechoed) {
    make_files(50);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, std::string(1, '\0'));  // Ctrl+2, which reads as 0
    ASSERT_TRUE(wait_prompt(&pty, 2));
    pty_type(&pty, "\x1b[1;5A");  // one key, not six
    int sig = 0;
    ASSERT_EQ(finish(&sig), 0);
    // Nothing typed shows: each prompt is followed by its line end only.
    EXPECT_EQ(count_of(pty.screen, prompt + "\r\n"), 2);
    EXPECT_EQ(pty.screen.find("[1;5A"), std::string::npos);
    EXPECT_EQ(pty.screen.substr(pty.screen.size() - summary(50).size()), summary(50));
}

TEST_F(Ktqlist, RedirectedInputGivesNoKeys) {
    make_files(25);
    const std::string input = dir.file("keys.txt");
    std::ofstream(input) << "yyyyyyyyyy\n";
    start({.stdin_path = input});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_read_for(&pty, 0.3);
    EXPECT_EQ(pty.screen.find(summary(25)), std::string::npos);
    pty_type(&pty, "\r");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(25)), std::string::npos);
}

TEST_F(Ktqlist, CtrlCAtAPauseEndsAsInterruptedAndRestoresTheTerminal) {
    make_files(30);
    start();
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "\x03");
    int sig = 0;
    EXPECT_EQ(finish(&sig), -1);
    EXPECT_EQ(sig, SIGINT);
    EXPECT_EQ(pty.screen.find("files found"), std::string::npos);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

TEST_F(Ktqlist, EndingSignalsRestoreTheTerminal) {
    for (int signal_sent : {SIGTERM, SIGHUP, SIGQUIT}) {
        temp_dir d;
        make_numbered_files(d, 25);
        pty_session s;
        ASSERT_TRUE(pty_start(&s, {ktqlist}, {.cwd = d.path}));
        ASSERT_TRUE(wait_prompt(&s, 1));
        kill(s.pid, signal_sent);
        int sig = 0;
        EXPECT_EQ(pty_finish(&s, 30, &sig), -1);
        EXPECT_EQ(sig, signal_sent);
        EXPECT_TRUE(same_modes(pty_modes(&s), s.initial)) << "signal " << signal_sent;
        pty_close(&s);
    }
}

TEST_F(Ktqlist, CtrlZRestoresTheTerminalWhileStopped) {
    make_files(30);
    start({.as_job = true});
    ASSERT_TRUE(wait_prompt(&pty, 1));
    pty_type(&pty, "\x1a");
    // Wait until the job is stopped.
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pty.job) + "/stat");
        std::string pid, comm, state;
        stat >> pid >> comm >> state;
        stopped = state == "T";
        if (!stopped) pty_read_for(&pty, 0.02);
    }
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
    kill(pty.job, SIGCONT);
    // Resumed, it reads keys again: unechoed, at once.
    for (int i = 0; i < 200 && same_modes(pty_modes(&pty), pty.initial); ++i) pty_read_for(&pty, 0.02);
    EXPECT_FALSE(same_modes(pty_modes(&pty), pty.initial));
    pty_type(&pty, "z");
    int sig = 0;
    EXPECT_EQ(finish(&sig), 0);
    EXPECT_NE(pty.screen.find(summary(30)), std::string::npos);
    EXPECT_TRUE(same_modes(pty_modes(&pty), pty.initial));
}

TEST(KtqlistWithoutTerminal, PausesDoNotWait) {
    temp_dir d;
    make_numbered_files(d, 50);
    const program_run r = run_program({ktqlist}, {.cwd = d.path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, prompt + "\n" + prompt + "\n");
    EXPECT_EQ(count_of(r.out, "\n"), 51);
    EXPECT_NE(r.out.find("50 *.KTQ files found in " + d.path), std::string::npos);
}

TEST(KtqlistWithoutTerminal, StatusesOfTheCore) {
    temp_dir empty;
    program_run r = run_program({ktqlist}, {.cwd = empty.path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No *.KTQ files in " + empty.path);

    temp_dir full;
    write_ktq_text(full.file("a.ktq"), "x");
    r = run_program({ktqlist}, {.cwd = full.path, .stdout_path = "/dev/full"});
    EXPECT_EQ(r.exit_status, 6);
    EXPECT_EQ(r.err, "Problem writing list");
}

TEST(KtqlistWithoutTerminal, ClosedPipeEndsQuietly) {
    temp_dir d;
    make_numbered_files(d, 200);
    const program_run r = run_program({ktqlist}, {.cwd = d.path, .close_stdout_early = true});
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err.find("Problem"), std::string::npos);
}

}  // namespace
