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
#include "tests/child_check.h"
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
                } else {
                    child_check(kb_setbreak(c.mode) == c.mode, "the break mode is set");
                }
                child_check(break_at_a_pause() == 0, "the pause reads key 0");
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
            child_check(kb_setbreak(2) == 0, "checking is off at the start");
            kb_setbreak(1);
            child_check(kb_setbreak(2) == 1, "mode 1 turns checking on");
            kb_setbreak(0);
            child_check(kb_setbreak(2) == 0, "mode 0 turns checking off");
            child_check(kb_enhanced() == 1, "the keyboard is an enhanced one");
            child_check(kb_shiftstate() == 0, "no shift key is down");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
