// Ctrl-C looked for at each write to the console, as DOS did: on a real
// pseudo-terminal, in the break modes of the keyboard module.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "screen/keyboard.h"
#include "tests/own_terminal.h"

namespace {

TEST(BreakAtWrite, CtrlCWithNoModeEndsAtTheNextWrite) {
    EXPECT_EXIT(
        {
            take_a_terminal();
            kb_keyready();  // the key source is open, as after the first pause
            host_break_at_write();  // nothing typed: nothing happens
            raise(SIGINT);
            host_break_at_write();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(BreakAtWrite, ModeZeroIgnoresItAndTheNextPauseReadsKeyZero) {
    EXPECT_EXIT(
        {
            take_a_terminal();
            if (kb_setbreak(0) != 0) std::exit(2);
            raise(SIGINT);
            host_break_at_write();
            while (kb_keyready() == 0) {
            }
            std::exit(kb_getkey() == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
