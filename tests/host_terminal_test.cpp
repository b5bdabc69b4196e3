// The terminal module on a real pseudo-terminal: the descriptor keys are
// read from, and modes put back only while they are still the program's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host_terminal.h"
#include "tests/own_terminal.h"

namespace {

constexpr host_mode_change key_change{.lflag_off = ICANON | ECHO, .vmin = 0, .vtime = 0};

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

TEST(HostTerminal, ModesArePutBackOnlyWhileTheyAreStillTheKeys) {
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            const int fd = host_open_controlling_terminal();
            termios found{};
            tcgetattr(fd, &found);
            if (!host_set_key_modes(fd, key_change)) std::_Exit(2);
            termios now{};
            tcgetattr(slave, &now);
            if ((now.c_lflag & ICANON) != 0) std::_Exit(3);
            // Another program takes the terminal over: its modes stay.
            termios other = found;
            other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(slave, TCSANOW, &other);
            host_restore_modes();
            tcgetattr(slave, &now);
            if ((now.c_lflag & ECHO) != 0 || (now.c_lflag & ICANON) == 0) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            const int slave = take_a_terminal();
            const int fd = host_open_controlling_terminal();
            termios found{};
            tcgetattr(fd, &found);
            if (!host_set_key_modes(fd, key_change)) std::_Exit(2);
            if (host_set_key_modes(fd, key_change)) std::_Exit(3);  // once a run
            // Still the keys' modes: the ones found come back.
            host_restore_modes();
            termios now{};
            tcgetattr(slave, &now);
            if ((now.c_lflag & (ECHO | ICANON)) != (found.c_lflag & (ECHO | ICANON))) std::_Exit(4);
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
