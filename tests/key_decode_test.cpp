// What the terminal's bytes for a key press become.
#include <gtest/gtest.h>

#include <string>

#include "platform/key_decode.h"
#include "screen/keyboard.h"

namespace {

struct decode_case {
    const char* what;
    std::string bytes;
    uint16_t word;
    int getkey;  // what kb_getkey makes of the word
    key_flavour flavour = key_flavour::xterm;
};

// Reads one key word through the keyboard module, as kb_getkey does.
uint16_t served_word;
uint16_t serve(uint8_t, bool* waiting) {
    if (waiting != nullptr) *waiting = true;
    return served_word;
}
uint8_t enhanced() { return 0x10; }
void nothing() {}
uint8_t zero() { return 0; }
void set_nothing(uint8_t) {}
host_break_routine no_vector() { return nothing; }
void set_vector(host_break_routine) {}
const host_key_services word_server = {serve, enhanced, nothing, zero, set_nothing, no_vector, set_vector};

int getkey_of(uint16_t w) {
    kb_restart(&word_server);
    served_word = w;
    const int code = kb_getkey();
    kb_restart();
    return code;
}

std::string esc(const std::string& rest) { return "\x1b" + rest; }

TEST(KeyDecode, SequencesGiveThePcKeys) {
    const decode_case cases[] = {
        {"a", "a", 0x1E61, 'a'},
        {"A", "A", 0x1E41, 'A'},
        {"space", " ", 0x3920, ' '},
        {"Enter", "\r", 0x1C0D, 0x0D},
        {"Ctrl+Enter", "\n", 0x1C0A, 0x0A},
        {"Backspace", "\x7f", 0x0E08, 0x08},
        {"Tab", "\t", 0x0F09, 0x09},
        {"Ctrl+A", "\x01", 0x1E01, 0x01},
        {"Ctrl+Z", "\x1a", 0x2C1A, 0x1A},
        {"Ctrl+2", std::string(1, '\0'), 0x0300, 0},
        {"Shift+Tab", esc("[Z"), 0x0F00, 0x8F},
        {"F1 xterm", esc("OP"), 0x3B00, 0x80},
        {"F1 rxvt", esc("[11~"), 0x3B00, 0x80},
        {"F1 console", esc("[[A"), 0x3B00, 0x80},
        {"F5", esc("[15~"), 0x3F00, 0x84},
        {"F10", esc("[21~"), 0x4400, 0x89},
        {"F11", esc("[23~"), 0x8500, 0xF0},
        {"F12", esc("[24~"), 0x8600, 0xF1},
        {"Shift+F1", esc("[1;2P"), 0x5400, 0x90},
        {"Ctrl+F5", esc("[15;5~"), 0x6200, 0xA4},
        {"Alt+F12", esc("[24;3~"), 0x8C00, 0xF7},
        {"Shift+F12", esc("[24;2~"), 0x8800, 0xF3},
        {"Shift+F1 console", esc("[25~"), 0x5400, 0x90, key_flavour::linux_console},
        {"Shift+F3 rxvt", esc("[25~"), 0x5600, 0x92, key_flavour::rxvt},
        {"Ctrl+F1 rxvt", esc("[11^"), 0x5E00, 0xA0, key_flavour::rxvt},
        {"Up", esc("[A"), 0x48E0, 0x8D},
        {"Up application", esc("OA"), 0x48E0, 0x8D},
        {"Left", esc("[D"), 0x4BE0, 0x8B},
        {"Right", esc("[C"), 0x4DE0, 0x9B},
        {"Down", esc("[B"), 0x50E0, 0x8E},
        {"Home", esc("[H"), 0x47E0, 0x8A},
        {"Home vt", esc("[1~"), 0x47E0, 0x8A},
        {"Home rxvt", esc("[7~"), 0x47E0, 0x8A},
        {"End", esc("[F"), 0x4FE0, 0x8C},
        {"End vt", esc("[4~"), 0x4FE0, 0x8C},
        {"PgUp", esc("[5~"), 0x49E0, 0x9A},
        {"PgDn", esc("[6~"), 0x51E0, 0x9C},
        {"Ins", esc("[2~"), 0x52E0, 0x9D},
        {"Del", esc("[3~"), 0x53E0, 0x9E},
        {"Ctrl+Left", esc("[1;5D"), 0x73E0, 0xAB},
        {"Ctrl+Right", esc("[1;5C"), 0x74E0, 0xBB},
        {"Ctrl+Home", esc("[1;5H"), 0x77E0, 0xAA},
        {"Ctrl+End", esc("[1;5F"), 0x75E0, 0xAC},
        {"Ctrl+PgUp", esc("[5;5~"), 0x84E0, 0xBA},
        {"Ctrl+PgDn", esc("[6;5~"), 0x76E0, 0xBC},
        {"Ctrl+Left rxvt", esc("Od"), 0x73E0, 0xAB, key_flavour::rxvt},
        {"Ctrl+Up", esc("[1;5A"), 0x8DE0, 0},
        {"Alt+Up", esc("[1;3A"), 0x9800, 0},
        {"Alt+Up meta", esc(esc("[A")), 0x9800, 0},
        {"Shift+Up", esc("[1;2A"), 0x48E0, 0x8D},
        {"Alt+Q", esc("q"), 0x1000, 0xD1},
        {"Alt+Shift+Q", esc("Q"), 0x1000, 0xD1},
        {"Alt+M", esc("m"), 0x3200, 0xCD},
        {"Alt+1", esc("1"), 0x7800, 0xB1},
        {"Alt+0", esc("0"), 0x8100, 0xB0},
        {"Alt+minus", esc("-"), 0x8200, 0xBD},
        {"Alt+equals", esc("="), 0x8300, 0xBE},
        {"Alt+Enter", esc("\r"), 0x1C00, 0},
        {"Alt+Backspace", esc("\x7f"), 0x0E00, 0},
        {"unknown CSI", esc("[99~"), key_unknown, 0},
        {"unknown private", esc("[?1;2c"), key_unknown, 0},
        {"CSI with a third number", esc("[27;5;9~"), key_unknown, 0},
        {"e acute", "\xc3\xa9", 0x0082, 0x82},
        {"box corner", "\xe2\x94\x8c", 0x00DA, 0xDA},
        {"euro (not in the code page)", "\xe2\x82\xac", key_unknown, 0},
        {"emoji", "\xf0\x9f\x98\x80", key_unknown, 0},
    };
    for (const decode_case& c : cases) {
        uint16_t w = 0x1111;
        const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(key_decode(b, c.bytes.size(), false, c.flavour, &w), c.bytes.size()) << c.what;
        EXPECT_EQ(w, c.word) << c.what << std::hex << " got 0x" << w;
        EXPECT_EQ(getkey_of(c.word), c.getkey) << c.what;
    }
}

TEST(KeyDecode, StartsOfSequencesWaitThenStandAlone) {
    const struct {
        const char* what;
        std::string bytes;
        uint16_t word_at_end;
        std::size_t taken_at_end;
    } cases[] = {
        {"lone Esc", esc(""), 0x011B, 1},
        {"Alt+[", esc("["), 0x1A00, 2},
        {"Alt+O", esc("O"), 0x1800, 2},
        {"cut CSI", esc("[1;5"), key_unknown, 5},
        {"cut character", "\xe2\x94", key_unknown, 2},
        {"Esc Esc", esc(esc("")), 0x0100, 2},
    };
    for (const auto& c : cases) {
        const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        uint16_t w = 0;
        EXPECT_EQ(key_decode(b, c.bytes.size(), false, key_flavour::xterm, &w), 0U) << c.what;
        EXPECT_EQ(key_decode(b, c.bytes.size(), true, key_flavour::xterm, &w), c.taken_at_end) << c.what;
        EXPECT_EQ(w, c.word_at_end) << c.what;
    }
}

TEST(KeyDecode, KeysTypedAheadComeOneAtATime) {
    const std::string bytes = "x" + esc("[A") + esc("OP") + "\xc3\xa9" + "\r";
    const uint16_t expected[] = {0x2D78, 0x48E0, 0x3B00, 0x0082, 0x1C0D};
    std::size_t at = 0;
    for (uint16_t want : expected) {
        uint16_t w = 0;
        const std::size_t used = key_decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at,
                                            false, key_flavour::xterm, &w);
        ASSERT_GT(used, 0U);
        EXPECT_EQ(w, want);
        at += used;
    }
    EXPECT_EQ(at, bytes.size());
}

TEST(KeyDecode, FlavourFromTerminalType) {
    EXPECT_EQ(key_flavour_for("rxvt-unicode-256color"), key_flavour::rxvt);
    EXPECT_EQ(key_flavour_for("linux"), key_flavour::linux_console);
    EXPECT_EQ(key_flavour_for("xterm-256color"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for("screen"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for(nullptr), key_flavour::xterm);
}

}  // namespace
