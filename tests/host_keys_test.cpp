// The terminal key source under the keyboard module: Ctrl-C as Ctrl-Break
// in each mode, and the checking flag, on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "screen/keyboard.h"
#include "tests/own_terminal.h"

namespace {

// Ctrl-C as the terminal delivers it, then the pause's key operations.
int break_at_a_pause() {
    raise(SIGINT);
    while (kb_keyready() == 0) {
    }
    return kb_getkey();
}

bool ended_by_interrupt(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT; }
bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Ctrl-C at a pause in each break mode: only mode 0 lives on, reading it
// as key 0.
TEST(HostKeys, CtrlCAtAPauseInEachMode) {
    constexpr int no_mode = -1;
    const struct {
        const char* what;
        int mode;
        bool (*ends)(int status);
    } cases[] = {
        {"no mode ends as an interrupt", no_mode, ended_by_interrupt},
        {"mode 0 ignores it and reads key 0", 0, ended_well},
        {"mode 1 passes it on to the default", 1, ended_by_interrupt},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                take_a_terminal();
                if (c.mode == no_mode) {
                    kb_keyready();  // the key source is open, as at the first pause
                } else if (kb_setbreak(c.mode) != c.mode) {
                    std::exit(2);
                }
                if (break_at_a_pause() != 0) std::exit(3);
                std::exit(0);
            },
            c.ends, "")
            << c.what;
    }
}

TEST(HostKeys, CheckingFlagIsOffAtTheStartAndFollowsTheModes) {
    EXPECT_EXIT(
        {
            take_a_terminal();
            if (kb_setbreak(2) != 0) std::exit(2);
            kb_setbreak(1);
            if (kb_setbreak(2) != 1) std::exit(3);
            kb_setbreak(0);
            if (kb_setbreak(2) != 0) std::exit(4);
            if (kb_enhanced() != 1 || kb_shiftstate() != 0) std::exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
