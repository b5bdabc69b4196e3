// The keyboard module against a recording stand-in for the BIOS and DOS.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "screen/keyboard.h"

namespace {

// Drives the keyboard module through a table of fake BIOS and DOS services, so that a test sees
// which calls were made and in what order. The services read and change one shared record of the
// machine: queued key words feed the reads and key tests, while BIOS calls, break polls and the
// marks around a pause go into one trace string. A test sets up the record after the module is
// restarted and before its first key operation, then compares codes, function numbers and trace.
struct fake_pc {
    std::deque<uint16_t> keys;
    uint8_t kbflags3 = 0x10;
    std::vector<int> functions;    // BIOS keyboard functions, in order
    std::string trace;             // 'B' a BIOS call, 'P' a break poll
    uint8_t break_check = 0;
    int vector_sets = 0;
    host_break_routine vector = nullptr;
    bool break_pending = false;
    // The two bytes differ and neither is zero, so a dropped or swapped byte would show in the
    // result.
    uint16_t shift = 0x1234;
    int tests_before_key = 0;      // key tests that find nothing before the keys arrive
};

fake_pc pc;
int old_break_runs = 0;
void old_break() { ++old_break_runs; }

// A read takes the front word and needs one queued, since front() on an empty deque is undefined.
// A key test only peeks, so the key stays for the next read. Function numbers outside those four
// cases, such as 0x02 and 0x12, return the shift word and leave waiting unwritten.
uint16_t fake_bios(uint8_t function, host_key_decoder, bool* waiting) {
    pc.functions.push_back(function);
    pc.trace += 'B';
    switch (function) {
        case bios_read_key: case bios_enhanced_read_key: {
            const uint16_t w = pc.keys.front();
            pc.keys.pop_front();
            return w;
        }
        case bios_key_ready: case bios_enhanced_key_ready:
            // Reports no key although one may be queued: with a count of 2, the first two tests
            // find nothing and the third sees the front word.
            if (pc.tests_before_key > 0) {
                --pc.tests_before_key;
                *waiting = false;
                return 0;
            }
            *waiting = !pc.keys.empty();
            return pc.keys.empty() ? 0 : pc.keys.front();
        default:
            return pc.shift;
    }
}
// Delivers a pending break as DOS would, through the current vector. The flag is cleared before
// the call, so one pending break runs the handler once even if the handler polls again.
void fake_input_status() {
    pc.trace += 'P';
    if (pc.break_pending) {
        pc.break_pending = false;
        pc.vector();
    }
}
void fake_set_vector(host_break_routine r) {
    ++pc.vector_sets;
    pc.vector = r;
}

const host_key_services fake_services = {
    .bios_keyboard = fake_bios,
    .bios_kbflags3 = [] { return pc.kbflags3; },
    .dos_input_status = fake_input_status,
    .dos_get_break_check = [] { return pc.break_check; },
    .dos_set_break_check = [](uint8_t on) { pc.break_check = on; },
    .dos_get_break_vector = [] { return pc.vector; },
    .dos_set_break_vector = fake_set_vector,
    .pause_begins = [] { pc.trace += '<'; },
    .pause_ends = [](host_key_decoder) { pc.trace += '>'; },
};

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        // The restart comes before the fresh record, so anything it might do through the services
        // is wiped and cannot appear in a test's trace.
        kb_restart(&fake_services);
        pc = fake_pc{};
        pc.vector = old_break;
        old_break_runs = 0;
    }
    void TearDown() override { kb_restart(); }
};

TEST_F(Keyboard, EnhancedKeyboardIsUsedFromTheFirstOperation) {
    pc.keys = {0x4BE0, 0x4BE0};
    EXPECT_EQ(kb_keyready(), 1);
    EXPECT_EQ(kb_getkey(), 0x8B);  // grey Left reads as keypad Left
    EXPECT_EQ(kb_getraw(), 0x4BE0);
    EXPECT_EQ(kb_shiftstate(), 0x1234);
    EXPECT_EQ(pc.functions, (std::vector<int>{0x11, 0x10, 0x10, 0x12}));
    // No poll after the enhanced key test; one after each read; none for the shift state.
    EXPECT_EQ(pc.trace, "BBPBPB");
}

TEST_F(Keyboard, StandardKeyboardPollsOnEveryKeyTest) {
    // Must precede the first key operation, which is when the keyboard kind is settled.
    pc.kbflags3 = 0;
    EXPECT_EQ(kb_keyready(), 0);
    pc.keys = {0x1E61};
    EXPECT_EQ(kb_keyready(), 1);
    EXPECT_EQ(kb_keyready(), 1);  // the key stays waiting
    EXPECT_EQ(kb_getkey(), 'a');
    EXPECT_EQ(kb_shiftstate(), 0x1234);
    EXPECT_EQ(pc.functions, (std::vector<int>{0x01, 0x01, 0x01, 0x00, 0x02}));
    EXPECT_EQ(pc.trace, "BPBPBPBPB");
    EXPECT_EQ(kb_enhanced(), 0);
}

TEST_F(Keyboard, SkipDetectKeepsTheStandardFunctions) {
    kb_skipdetect();
    pc.keys = {0x4BE0};
    EXPECT_EQ(kb_getkey(), 0x8B);
    // Still 1 although the read went through 0x00: this reports the keyboard found, not the
    // functions in use.
    EXPECT_EQ(kb_enhanced(), 1);
    EXPECT_EQ(pc.functions, (std::vector<int>{0x00}));

    // After the first key operation it changes nothing.
    kb_restart(&fake_services);
    // The restart leaves the record alone, so without this the 0x00 from the first half would head
    // the list.
    pc.functions.clear();
    pc.keys = {0x1E61, 0x1E61};
    kb_getkey();
    kb_skipdetect();
    kb_getkey();
    EXPECT_EQ(pc.functions, (std::vector<int>{0x10, 0x10}));
}

// A low byte other than 0 and 0xE0 is the code itself; with those two the scan code in the high
// byte decides. F5 is 0x3F00, four scan codes after F1 at 0x3B00, and so reads 0x84, four after
// 0x80. The folding loses information: 0 stands for Ctrl-Break as well as for keys without a code.
TEST_F(Keyboard, KeyWordsFoldIntoOneByte) {
    const struct {
        const char* what;
        uint16_t word;
        int code;
    } cases[] = {
        {"Ctrl-Break", 0x0000, 0},
        {"a", 0x1E61, 'a'},
        {"A", 0x1E41, 'A'},
        {"space", 0x3920, ' '},
        {"Enter", 0x1C0D, 0x0D},
        {"Ctrl+Enter", 0x1C0A, 0x0A},
        {"Backspace", 0x0E08, 0x08},
        {"Tab", 0x0F09, 0x09},
        {"Ctrl+A", 0x1E01, 0x01},
        {"Ctrl+Z", 0x2C1A, 0x1A},
        {"Esc", 0x011B, 0x1B},
        {"F1", 0x3B00, 0x80},
        {"F5", 0x3F00, 0x84},
        {"F10", 0x4400, 0x89},
        {"F11", 0x8500, 0xF0},
        {"F12", 0x8600, 0xF1},
        {"Shift+F1", 0x5400, 0x90},
        {"Shift+F3", 0x5600, 0x92},
        {"Shift+F12", 0x8800, 0xF3},
        {"Ctrl+F1", 0x5E00, 0xA0},
        {"Ctrl+F5", 0x6200, 0xA4},
        {"Alt+F12", 0x8C00, 0xF7},
        {"keypad Left", 0x4B00, 0x8B},
        {"grey Left", 0x4BE0, 0x8B},
        {"grey Up", 0x48E0, 0x8D},
        {"grey Right", 0x4DE0, 0x9B},
        {"grey Down", 0x50E0, 0x8E},
        {"grey Home", 0x47E0, 0x8A},
        {"grey End", 0x4FE0, 0x8C},
        {"grey PgUp", 0x49E0, 0x9A},
        {"grey PgDn", 0x51E0, 0x9C},
        {"grey Ins", 0x52E0, 0x9D},
        {"grey Del", 0x53E0, 0x9E},
        {"Ctrl+Left", 0x7300, 0xAB},
        {"grey Ctrl+Left", 0x73E0, 0xAB},
        {"grey Ctrl+Right", 0x74E0, 0xBB},
        {"grey Ctrl+Home", 0x77E0, 0xAA},
        {"grey Ctrl+End", 0x75E0, 0xAC},
        {"grey Ctrl+PgUp", 0x84E0, 0xBA},
        {"grey Ctrl+PgDn", 0x76E0, 0xBC},
        {"grey Ctrl+Up, past the table", 0x8DE0, 0},
        {"Alt+Up, past the table", 0x9800, 0},
        {"Alt+Q", 0x1000, 0xD1},
        {"Alt+M", 0x3200, 0xCD},
        {"Alt+1", 0x7800, 0xB1},
        {"Alt+0", 0x8100, 0xB0},
        {"Alt+minus", 0x8200, 0xBD},
        {"Alt+equals", 0x8300, 0xBE},
        {"Shift+Tab", 0x0F00, 0x8F},
        {"Ctrl+2", 0x0300, 0},
        {"Alt+Esc", 0x0100, 0},
        {"Alt+Backspace", 0x0E00, 0},
        {"Alt+Enter", 0x1C00, 0},
        {"character 0xE0 from the keypad", 0x00E0, 0},
        {"character 0x80 from the keypad, like F1", 0x0080, 0x80},
        {"e acute", 0x0082, 0x82},
        {"box corner", 0x00DA, 0xDA},
        {"past the table", 0x8D00, 0},
        {"no PC key", 0xFF00, 0},
        {"character 0xE1", 0x00E1, 0xE1},
    };
    for (const auto& c : cases) {
        pc.keys = {c.word};
        EXPECT_EQ(kb_getkey(), c.code) << c.what << std::hex << " 0x" << c.word;
    }
}

int prompts_shown = 0;
void count_prompt() {
    ++prompts_shown;
    // Goes into the same trace as the BIOS calls and polls, so the prompt's place among them is
    // checked too.
    pc.trace += 'S';
}

// A pause tests for a key until one waits, then takes exactly that one,
// whatever it reads as; the prompt is shown once while the terminal stays,
// after the terminal is made ready (<); the wait ends (>) after the key.
TEST_F(Keyboard, WaitForAnyKeyTakesOneKeyAfterTheTests) {
    const struct {
        const char* what;
        uint8_t kbflags3;
        std::vector<int> functions;
        std::string trace;
    } cases[] = {
        {"standard: a poll after each test and the read", 0, {0x01, 0x01, 0x01, 0x00}, "<SBPBPBPBP>"},
        {"enhanced: a poll after the read only", 0x10, {0x11, 0x11, 0x11, 0x10}, "<SBBBBP>"},
    };
    for (const auto& c : cases) {
        // Restarted for each case so that the keyboard kind is decided anew from that case's
        // kbflags3.
        kb_restart(&fake_services);
        pc = fake_pc{};
        pc.kbflags3 = c.kbflags3;
        // A wait that judged by the code would take the 0 for no key and go on to the second word.
        pc.keys = {0x0300, 0x1E61};  // Ctrl+2, which reads as 0, then a
        pc.tests_before_key = 2;
        prompts_shown = 0;
        kb_wait_any_key(count_prompt);
        EXPECT_EQ(pc.functions, c.functions) << c.what;
        EXPECT_EQ(pc.trace, c.trace) << c.what;
        EXPECT_EQ(prompts_shown, 1) << c.what;
        EXPECT_EQ(pc.keys, (std::deque<uint16_t>{0x1E61})) << c.what;  // the next key waits for the next pause
    }
}

TEST_F(Keyboard, SetBreakModes) {
    pc.break_check = 1;
    EXPECT_EQ(kb_setbreak(3), -1);
    EXPECT_EQ(kb_setbreak(-1), -1);
    EXPECT_EQ(kb_setbreak(2), 1);  // the checking state, nothing changed
    EXPECT_EQ(pc.vector_sets, 0);

    EXPECT_EQ(kb_setbreak(0), 0);
    EXPECT_EQ(pc.vector_sets, 1);
    EXPECT_EQ(pc.break_check, 0);
    EXPECT_EQ(kb_setbreak(2), 0);
    // 257 is 0x101, whose low byte is 1, and it is taken as mode 1, although 3 and -1 are refused.
    EXPECT_EQ(kb_setbreak(257), 1);
    EXPECT_EQ(pc.break_check, 1);
    EXPECT_EQ(kb_setbreak(0), 0);
    EXPECT_EQ(pc.vector_sets, 1);  // installed once only
}

TEST_F(Keyboard, BreakIsPassedOnOrIgnored) {
    EXPECT_EQ(kb_setbreak(1), 1);
    pc.keys = {0x0000};
    pc.break_pending = true;
    // The poll after the read fires the pending break, which reaches old_break through the handler
    // that kb_setbreak installed.
    EXPECT_EQ(kb_getkey(), 0);
    EXPECT_EQ(old_break_runs, 1);  // mode 1 hands the break to the routine before

    kb_setbreak(0);
    pc.trace.clear();
    pc.keys = {0x1E61, 0x1E61};
    // A poll would now run a handler that ignores the break, so the count of old_break runs could
    // not reveal it; the trace can.
    pc.break_pending = true;
    EXPECT_EQ(kb_keyready(), 1);
    EXPECT_EQ(kb_getkey(), 'a');
    EXPECT_EQ(kb_getraw(), 0x1E61);
    EXPECT_EQ(pc.trace, "BBB");  // mode 0 makes no DOS call
    pc.vector();                 // the installed handler, reached anyway, ignores it
    EXPECT_EQ(old_break_runs, 1);
}

TEST_F(Keyboard, NoModeLeavesTheBreakToThePlatform) {
    pc.keys = {0x0000};
    pc.break_pending = true;
    EXPECT_EQ(kb_getkey(), 0);
    EXPECT_EQ(old_break_runs, 1);
    // With no mode set, old_break is still the vector itself, and the poll after the read calls it
    // directly.
    EXPECT_EQ(pc.vector_sets, 0);
}

}  // namespace
