// The terminal module on a real pseudo-terminal: the descriptor keys are
// read from, and modes put back only while they are still the program's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/wait.h>

#include <poll.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "platform/host_terminal.h"
#include "tests/case_name.h"
#include "tests/child_check.h"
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
            child_check(slave > STDERR_FILENO, "the test's terminal is on no standard descriptor");
            child_check_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
            child_check(child_check_fd >= 0, "a copy of standard error for the checks");
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            const int fd = host_open_controlling_terminal();
            child_check(fd > STDERR_FILENO, "the keys' descriptor is no standard one");
            child_check((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, "the keys' descriptor closes on exec");
            child_check(isatty(fd) == 1, "the keys' descriptor is a terminal");
            std::_Exit(0);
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
            child_check(host_set_key_modes(fd, key_change), "the keys' modes are set");
            termios keys{};
            tcgetattr(slave, &keys);
            child_check((keys.c_lflag & ICANON) == 0, "the keys' modes take whole lines off");
            child_check(!host_set_key_modes(fd, key_change), "the keys' modes are set once a run");
            termios expected = found;
            if (c.other != nullptr) {
                expected = c.other(found, keys);
                tcsetattr(slave, TCSANOW, &expected);
            }
            host_restore_modes();
            termios now{};
            tcgetattr(slave, &now);
            child_check(unchanged(now, expected), "the modes at the end are the ones the case expects");
            std::_Exit(0);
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
            child_check(pipe(told) == 0 && pipe(go) == 0, "pipes to the job");
            const pid_t job = fork();
            if (job == 0) {
                close(told[0]);
                close(go[1]);
                setpgid(0, 0);
                std::signal(SIGTTOU, SIG_IGN);
                const int fd = host_open_controlling_terminal();
                child_check(host_set_key_modes(fd, key_change), "the job takes the keys' modes in hand");
                child_check(!host_hold_key_modes(), "in the background, the job holds no modes");
                child_check(write(told[1], "b", 1) == 1, "the job tells it has looked");
                char c = 0;
                child_check(read(go[0], &c, 1) == 1 && c == 'f', "the job hears it is in front");
                child_check(host_hold_key_modes(), "in front, the job holds its modes");
                termios now{};
                tcgetattr(fd, &now);
                child_check((now.c_lflag & ICANON) == 0, "in front, the job's modes are on the terminal");
                std::exit(0);  // the end puts the modes back
            }
            close(told[1]);
            close(go[0]);
            setpgid(job, job);
            char c = 0;
            const bool looked = read(told[0], &c, 1) == 1 && c == 'b';
            if (!looked) {
                int status = 0;
                waitpid(job, &status, 0);  // its own failed check is told first
            }
            child_check(looked, "the job has looked from the background");
            termios now{};
            tcgetattr(slave, &now);
            child_check(unchanged(now, before), "from the background, the job leaves the modes as found");
            std::signal(SIGTTOU, SIG_IGN);
            child_check(tcsetpgrp(slave, job) == 0, "the job is brought to the front");
            child_check(write(go[1], "f", 1) == 1, "the job is told it is in front");
            int status = 0;
            waitpid(job, &status, 0);
            child_check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the job ends well");
            tcgetattr(slave, &now);
            child_check(unchanged(now, before), "at the job's end, the modes are as found");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

constexpr host_mode_change quiet{.lflag_off = ECHO, .lflag_on = ECHONL, .vmin = 1, .vtime = 0};
int stops_seen = 0;
void count_stop(int) { ++stops_seen; }

// A prompt holds the modes for a while through the same owner as the keys:
// its change is on the terminal and a stop is caught while it waits; at
// its end the modes found are back, every field, and so is whoever
// handled the stop before. While the keys own the terminal, no prompt
// takes it.
TEST(HostTerminal, APromptHoldsTheModesForAWhileAndGivesThemBackWhole) {
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            const int fd = host_open_controlling_terminal();
            std::signal(SIGTSTP, count_stop);
            termios found{};
            tcgetattr(slave, &found);
            for (int round = 0; round < 2; ++round) {
                child_check(host_begin_prompt_modes(fd, quiet), "the prompt takes the modes");
                termios now{};
                tcgetattr(slave, &now);
                child_check((now.c_lflag & ECHO) == 0 && (now.c_lflag & ECHONL) != 0, "the prompt's modes are set");
                struct sigaction during {};
                sigaction(SIGTSTP, nullptr, &during);
                child_check(during.sa_handler != count_stop && during.sa_handler != SIG_DFL, "a stop is caught");
                host_end_prompt_modes();
                tcgetattr(slave, &now);
                child_check(std::memcmp(&now, &found, sizeof now) == 0, "every field as found");
                struct sigaction after {};
                sigaction(SIGTSTP, nullptr, &after);
                child_check(after.sa_handler == count_stop, "the stop is handled as before");
            }
            child_check(host_set_key_modes(fd, key_change), "the keys take the modes");
            child_check(!host_begin_prompt_modes(fd, quiet), "no prompt while the keys own the terminal");
            std::_Exit(0);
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

namespace {

// Where standard output may go, and whether a program reads it at the
// same time: a pipe and a socket yes, a file, a device or a terminal no.
TEST(HostTerminal, PipesAndSocketsGoToAProgram) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char file_name[] = "/tmp/ktq_goes_to_XXXXXX";
    const int file = mkstemp(file_name);
    ASSERT_GE(file, 0);
    unlink(file_name);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const struct {
        const char* what;
        int fd;
        bool to_program;
    } cases[] = {
        {"pipe", p[1], true},
        {"socket", sv[0], true},
        {"terminal", slave, false},
        {"file", file, false},
        {"/dev/null", null, false},
    };
    for (const auto& c : cases) {
        std::FILE* stream = fdopen(dup(c.fd), "w");
        ASSERT_NE(stream, nullptr) << c.what;
        EXPECT_EQ(host_goes_to_program(stream), c.to_program) << c.what;
        std::fclose(stream);
    }
    for (const int fd : {p[0], p[1], sv[0], sv[1], master, slave, file, null}) close(fd);
}

// A terminal that takes no more output for a moment (its reader held up,
// Ctrl-S) gets the rest of a text once it takes it again: nothing is lost
// because the descriptor does not block.
TEST(HostTerminal, AWriteWaitsForATerminalThatIsHeldUp) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
    // The terminal's buffer filled, with nobody reading.
    std::size_t filled = 0;
    const std::string block(512, 'f');
    for (;;) {
        const ssize_t w = write(slave, block.data(), block.size());
        if (w <= 0) break;
        filled += static_cast<std::size_t>(w);
    }
    ASSERT_GT(filled, 0u);
    const std::string text = std::string(2000, 'x') + "END";
    std::atomic<std::size_t> got{0};
    std::string tail;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char buffer[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got < filled + text.size() && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            tail = (tail + std::string(buffer, static_cast<std::size_t>(n)));
            if (tail.size() > 8) tail.erase(0, tail.size() - 8);
            got += static_cast<std::size_t>(n);
        }
    });
    host_write_terminal(slave, text.data(), text.size());
    reader.join();
    EXPECT_EQ(got, filled + text.size());
    EXPECT_EQ(tail.substr(tail.size() - 3), "END");
    close(slave);
    close(master);
}

}  // namespace
