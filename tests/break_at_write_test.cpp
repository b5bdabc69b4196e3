// Ctrl-C looked for at each write to the console, as DOS did: on a real
// pseudo-terminal, in the break modes of the keyboard module.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "screen/keyboard.h"
#include "tests/case_name.h"
#include "tests/child_check.h"
#include "tests/own_terminal.h"

namespace {

constexpr int no_mode = -1;

bool ended_by_interrupt(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT; }
bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Ctrl-C typed before a write, in each break mode: it ends the run at the
// write, or the run lives on and the next pause reads it as key 0.
struct break_case {
    const char* name;
    int mode;  // no_mode: none set, the key source only opened
    bool lives_on;
};

void PrintTo(const break_case& c, std::ostream* os) { *os << c.name; }

const break_case break_cases[] = {
    {"NoModeEndsAtTheNextWrite", no_mode, false},
    {"ModeZeroIgnoresItAndTheNextPauseReadsKeyZero", 0, true},
    {"ModeOnePassesItOnToTheDefaultAtTheNextWrite", 1, false},
};

class BreakAtWrite : public ::testing::TestWithParam<break_case> {};

TEST_P(BreakAtWrite, CtrlCBeforeAWrite) {
    const break_case& c = GetParam();
    EXPECT_EXIT(
        {
            take_a_terminal();
            if (c.mode == no_mode) {
                kb_keyready();  // the key source is open, as after the first pause
            } else {
                child_check(kb_setbreak(c.mode) == c.mode, "the break mode is set");
            }
            host_break_at_write();  // nothing typed: nothing happens
            raise(SIGINT);
            host_break_at_write();
            child_check(c.lives_on, "the write ends the run");
            while (kb_keyready() == 0) {
            }
            child_check(kb_getkey() == 0, "the next pause reads key 0");
            std::exit(0);
        },
        (c.lives_on ? ended_well : ended_by_interrupt), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, BreakAtWrite, ::testing::ValuesIn(break_cases), case_name());

}  // namespace
