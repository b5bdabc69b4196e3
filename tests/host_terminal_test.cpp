// The terminal module on a real pseudo-terminal: the descriptor keys are
// read from, and modes put back only while they are still the program's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "platform/host_terminal.h"
#include "tests/case_name.h"
#include "tests/own_terminal.h"

namespace {

constexpr host_mode_change key_change{.lflag_off = ICANON | ECHO, .vmin = 1, .vtime = 1};

bool unchanged(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(HostTerminal, KeysAreNeverReadFromAStandardDescriptor) {
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            if (slave <= STDERR_FILENO) std::_Exit(92);
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            const int fd = host_open_controlling_terminal();
            if (fd <= STDERR_FILENO) std::_Exit(3);
            if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) std::_Exit(4);
            std::_Exit(isatty(fd) == 1 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// What is on the terminal when the run ends: the keys' modes still, or
// modes another program set meanwhile, which are its own and stay.
struct restore_case {
    const char* name;
    // The modes another program sets, from those found at the start and
    // the keys' own; null where nobody else sets any.
    termios (*other)(const termios& found, const termios& keys);
};

const restore_case restore_cases[] = {
    {"StillTheKeysModesGiveBackTheOnesFound", nullptr},
    {"AnotherProgramsModesStay",
     [](const termios& found, const termios&) {
         termios t = found;
         t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
         return t;
     }},
    // A pager's on ours: the same flags, but no read timer for its keys.
    {"APagersModesBuiltOnOursStay",
     [](const termios&, const termios& keys) {
         termios t = keys;
         t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
         t.c_cc[VMIN] = 1;
         t.c_cc[VTIME] = 0;
         return t;
     }},
};

void PrintTo(const restore_case& c, std::ostream* os) { *os << c.name; }

class HostTerminalRestore : public ::testing::TestWithParam<restore_case> {};

TEST_P(HostTerminalRestore, ModesArePutBackOnlyWhileTheyAreStillTheKeys) {
    const restore_case& c = GetParam();
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            const int fd = host_open_controlling_terminal();
            termios found{};
            tcgetattr(fd, &found);
            if (!host_set_key_modes(fd, key_change)) std::_Exit(2);
            termios keys{};
            tcgetattr(slave, &keys);
            if ((keys.c_lflag & ICANON) != 0) std::_Exit(3);
            if (host_set_key_modes(fd, key_change)) std::_Exit(4);  // once a run
            termios expected = found;
            if (c.other != nullptr) {
                expected = c.other(found, keys);
                tcsetattr(slave, TCSANOW, &expected);
            }
            host_restore_modes();
            termios now{};
            tcgetattr(slave, &now);
            std::_Exit(unchanged(now, expected) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostTerminalRestore, ::testing::ValuesIn(restore_cases), case_name());

// A process outside the terminal's foreground group sets no modes, even
// where the terminal would let it (SIGTTOU ignored); brought to the front,
// it sets them and puts them back at its end.
TEST(HostTerminal, ABackgroundProcessSetsNoModesUntilItIsInFront) {
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            termios before{};
            tcgetattr(slave, &before);
            int told[2];  // the job tells it has looked
            int go[2];    // the job is told it is in front
            if (pipe(told) != 0 || pipe(go) != 0) std::_Exit(2);
            const pid_t job = fork();
            if (job == 0) {
                close(told[0]);
                close(go[1]);
                setpgid(0, 0);
                std::signal(SIGTTOU, SIG_IGN);
                const int fd = host_open_controlling_terminal();
                if (!host_set_key_modes(fd, key_change)) std::_Exit(10);
                if (host_hold_key_modes()) std::_Exit(11);
                if (write(told[1], "b", 1) != 1) std::_Exit(12);
                char c = 0;
                if (read(go[0], &c, 1) != 1 || c != 'f') std::_Exit(13);
                if (!host_hold_key_modes()) std::_Exit(14);
                termios now{};
                tcgetattr(fd, &now);
                std::exit((now.c_lflag & ICANON) == 0 ? 0 : 15);  // the end puts the modes back
            }
            close(told[1]);
            close(go[0]);
            setpgid(job, job);
            char c = 0;
            if (read(told[0], &c, 1) != 1 || c != 'b') {
                int status = 0;
                waitpid(job, &status, 0);
                std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
            }
            termios now{};
            tcgetattr(slave, &now);
            if (!unchanged(now, before)) std::_Exit(4);
            std::signal(SIGTTOU, SIG_IGN);
            if (tcsetpgrp(slave, job) != 0) std::_Exit(5);
            if (write(go[1], "f", 1) != 1) std::_Exit(6);
            int status = 0;
            waitpid(job, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::_Exit(20 + WEXITSTATUS(status));
            tcgetattr(slave, &now);
            std::_Exit(unchanged(now, before) ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostTerminal, WindowOfAStreamThatIsNoTerminalIsUnknown) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const host_window w = host_window_size(f);
    EXPECT_EQ(w.rows, 0);
    EXPECT_EQ(w.columns, 0);
    EXPECT_FALSE(host_is_terminal(f));
    std::fclose(f);
}

}  // namespace
