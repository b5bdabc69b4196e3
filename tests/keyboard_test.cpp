// The keyboard module against a recording stand-in for the BIOS and DOS.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "screen/keyboard.h"

namespace {

struct fake_pc {
    std::deque<uint16_t> keys;
    uint8_t kbflags3 = 0x10;
    std::vector<int> functions;    // BIOS keyboard functions, in order
    std::string trace;             // 'B' a BIOS call, 'P' a break poll
    uint8_t break_check = 0;
    int vector_sets = 0;
    host_break_routine vector = nullptr;
    bool break_pending = false;
    uint16_t shift = 0x1234;
};

fake_pc pc;
int old_break_runs = 0;
void old_break() { ++old_break_runs; }

uint16_t fake_bios(uint8_t function, bool* waiting) {
    pc.functions.push_back(function);
    pc.trace += 'B';
    switch (function) {
        case bios_read_key: case bios_enhanced_read_key: {
            const uint16_t w = pc.keys.front();
            pc.keys.pop_front();
            return w;
        }
        case bios_key_ready: case bios_enhanced_key_ready:
            *waiting = !pc.keys.empty();
            return pc.keys.empty() ? 0 : pc.keys.front();
        default:
            return pc.shift;
    }
}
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
};

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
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
    EXPECT_EQ(kb_enhanced(), 1);
    EXPECT_EQ(pc.functions, (std::vector<int>{0x00}));

    // After the first key operation it changes nothing.
    kb_restart(&fake_services);
    pc.functions.clear();
    pc.keys = {0x1E61, 0x1E61};
    kb_getkey();
    kb_skipdetect();
    kb_getkey();
    EXPECT_EQ(pc.functions, (std::vector<int>{0x10, 0x10}));
}

TEST_F(Keyboard, KeyWordsFoldIntoOneByte) {
    const struct {
        uint16_t word;
        int code;
    } cases[] = {
        {0x0000, 0},     // Ctrl-Break
        {0x1E61, 'a'},   {0x1C0D, 0x0D},  {0x011B, 0x1B}, {0x3B00, 0x80}, {0x4B00, 0x8B}, {0x4BE0, 0x8B},
        {0x1000, 0xD1},  {0x0F00, 0x8F},  {0x8600, 0xF1}, {0x7300, 0xAB}, {0x73E0, 0xAB}, {0x8300, 0xBE},
        {0x0300, 0},     // Ctrl+2
        {0x0100, 0},     // Alt+Esc
        {0x0E00, 0},     // Alt+Backspace
        {0x1C00, 0},     // Alt+Enter
        {0x00E0, 0},     // character 0xE0 from the keypad
        {0x0080, 0x80},  // character 0x80 from the keypad, like F1
        {0x8D00, 0},     // past the table
        {0xFF00, 0},
        {0x00E1, 0xE1},
    };
    for (const auto& c : cases) {
        pc.keys = {c.word};
        EXPECT_EQ(kb_getkey(), c.code) << std::hex << c.word;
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
    EXPECT_EQ(kb_setbreak(257), 1);
    EXPECT_EQ(pc.break_check, 1);
    EXPECT_EQ(kb_setbreak(0), 0);
    EXPECT_EQ(pc.vector_sets, 1);  // installed once only
}

TEST_F(Keyboard, BreakIsPassedOnOrIgnored) {
    EXPECT_EQ(kb_setbreak(1), 1);
    pc.keys = {0x0000};
    pc.break_pending = true;
    EXPECT_EQ(kb_getkey(), 0);
    EXPECT_EQ(old_break_runs, 1);  // mode 1 hands the break to the routine before

    kb_setbreak(0);
    pc.trace.clear();
    pc.keys = {0x1E61, 0x1E61};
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
    EXPECT_EQ(pc.vector_sets, 0);
}

}  // namespace
