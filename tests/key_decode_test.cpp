// What the terminal's bytes for a key press become.
#include <gtest/gtest.h>

#include <string>

#include "screen/key_decode.h"
#include "text/shown_text.h"
#include "text/utf8.h"

namespace {

struct decode_case {
    const char* what;
    std::string bytes;
    uint16_t word;
    key_flavour flavour = key_flavour::xterm;
};

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string esc(const std::string& rest) { return "\x1b" + rest; }

TEST(KeyDecode, SequencesGiveThePcKeys) {
    const decode_case cases[] = {
        {"a", "a", 0x1E61},
        {"A", "A", 0x1E41},
        {"space", " ", 0x3920},
        {"Enter", "\r", 0x1C0D},
        {"Ctrl+Enter", "\n", 0x1C0A},
        {"Backspace", "\x7f", 0x0E08},
        {"Tab", "\t", 0x0F09},
        {"Ctrl+A", "\x01", 0x1E01},
        {"Ctrl+Z", "\x1a", 0x2C1A},
        {"Ctrl+2", std::string(1, '\0'), 0x0300},
        {"Shift+Tab", esc("[Z"), 0x0F00},
        {"F1 xterm", esc("OP"), 0x3B00},
        {"F1 rxvt", esc("[11~"), 0x3B00},
        {"F1 console", esc("[[A"), 0x3B00},
        {"F5", esc("[15~"), 0x3F00},
        {"F10", esc("[21~"), 0x4400},
        {"F11", esc("[23~"), 0x8500},
        {"F12", esc("[24~"), 0x8600},
        {"Shift+F1", esc("[1;2P"), 0x5400},
        {"Ctrl+F5", esc("[15;5~"), 0x6200},
        {"Alt+F12", esc("[24;3~"), 0x8C00},
        {"Shift+F12", esc("[24;2~"), 0x8800},
        {"Shift+F1 console", esc("[25~"), 0x5400, key_flavour::linux_console},
        {"Shift+F3 rxvt", esc("[25~"), 0x5600, key_flavour::rxvt},
        {"Ctrl+F1 rxvt", esc("[11^"), 0x5E00, key_flavour::rxvt},
        {"Up", esc("[A"), 0x48E0},
        {"Up application", esc("OA"), 0x48E0},
        {"Left", esc("[D"), 0x4BE0},
        {"Right", esc("[C"), 0x4DE0},
        {"Down", esc("[B"), 0x50E0},
        {"Home", esc("[H"), 0x47E0},
        {"Home vt", esc("[1~"), 0x47E0},
        {"Home rxvt", esc("[7~"), 0x47E0},
        {"End", esc("[F"), 0x4FE0},
        {"End vt", esc("[4~"), 0x4FE0},
        {"PgUp", esc("[5~"), 0x49E0},
        {"PgDn", esc("[6~"), 0x51E0},
        {"Ins", esc("[2~"), 0x52E0},
        {"Del", esc("[3~"), 0x53E0},
        {"Ctrl+Left", esc("[1;5D"), 0x73E0},
        {"Ctrl+Right", esc("[1;5C"), 0x74E0},
        {"Ctrl+Home", esc("[1;5H"), 0x77E0},
        {"Ctrl+End", esc("[1;5F"), 0x75E0},
        {"Ctrl+PgUp", esc("[5;5~"), 0x84E0},
        {"Ctrl+PgDn", esc("[6;5~"), 0x76E0},
        {"Ctrl+Left rxvt", esc("Od"), 0x73E0, key_flavour::rxvt},
        {"Ctrl+Up", esc("[1;5A"), 0x8DE0},
        {"Alt+Up", esc("[1;3A"), 0x9800},
        {"Alt+Up meta", esc(esc("[A")), 0x9800},
        {"Shift+Up", esc("[1;2A"), 0x48E0},
        {"Alt+Q", esc("q"), 0x1000},
        {"Alt+Shift+Q", esc("Q"), 0x1000},
        {"Alt+M", esc("m"), 0x3200},
        {"Alt+1", esc("1"), 0x7800},
        {"Alt+0", esc("0"), 0x8100},
        {"Alt+minus", esc("-"), 0x8200},
        {"Alt+equals", esc("="), 0x8300},
        {"Alt+Enter", esc("\r"), 0x1C00},
        {"Alt+Backspace", esc("\x7f"), 0x0E00},
        {"unknown CSI", esc("[99~"), key_unknown},
        {"unknown private", esc("[?1;2c"), key_unknown},
        {"CSI with a third number", esc("[27;5;9~"), key_unknown},
        {"e acute", "\xc3\xa9", 0x0082},
        {"box corner", "\xe2\x94\x8c", 0x00DA},
        {"euro (not in the code page)", "\xe2\x82\xac", key_unknown},
        {"emoji", "\xf0\x9f\x98\x80", key_unknown},
    };
    for (const decode_case& c : cases) {
        uint16_t w = 0x1111;
        EXPECT_EQ(key_decode(bytes_of(c.bytes), c.bytes.size(), false, c.flavour, &w), c.bytes.size()) << c.what;
        EXPECT_EQ(w, c.word) << c.what << std::hex << " got 0x" << w;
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
        uint16_t w = 0;
        EXPECT_EQ(key_decode(bytes_of(c.bytes), c.bytes.size(), false, key_flavour::xterm, &w), key_decode_incomplete)
            << c.what;
        EXPECT_EQ(key_decode(bytes_of(c.bytes), c.bytes.size(), true, key_flavour::xterm, &w), c.taken_at_end) << c.what;
        EXPECT_EQ(w, c.word_at_end) << c.what;
    }
}

TEST(KeyDecode, KeysTypedAheadComeOneAtATime) {
    const std::string bytes = "x" + esc("[A") + esc("OP") + "\xc3\xa9" + "\r";
    const uint16_t expected[] = {0x2D78, 0x48E0, 0x3B00, 0x0082, 0x1C0D};
    std::size_t at = 0;
    for (uint16_t want : expected) {
        uint16_t w = 0;
        const std::size_t used = key_decode(bytes_of(bytes) + at, bytes.size() - at, false, key_flavour::xterm, &w);
        ASSERT_GT(used, 0U);
        EXPECT_EQ(w, want);
        at += used;
    }
    EXPECT_EQ(at, bytes.size());
}

// The first step alone: which key, which modifiers, how many bytes.
TEST(KeyEvent, EscBeforeAKeyIsThatKeyWithAlt) {
    const struct {
        const char* what;
        std::string bytes;
        bool at_end;
        key_id key;
        uint8_t mods;
        std::size_t length;
        key_flavour flavour = key_flavour::xterm;
    } cases[] = {
        {"q", "q", false, key_char('q'), 0, 1},
        {"Esc q", esc("q"), false, key_char('q'), key_alt, 2},
        {"Esc Up", esc(esc("[A")), false, key_up, key_alt, 4},
        {"Esc Esc", esc(esc("")), true, key_char(0x1B), key_alt, 2},
        {"Esc is never a second prefix", esc(esc("x")), false, key_char(0x1B), key_alt, 2},
        {"Esc then a lone [", esc("["), true, key_char('['), key_alt, 2},
        {"Esc e acute", esc("\xc3\xa9"), false, key_char(0x82), key_alt, 3},
        {"Ctrl+Left", esc("[1;5D"), false, key_left, key_ctrl, 6},
        {"Shift+F3 rxvt", esc("[25~"), false, key_f3, key_shift, 5, key_flavour::rxvt},
        {"Ctrl+Up rxvt", esc("Oa"), false, key_up, key_ctrl, 3, key_flavour::rxvt},
        {"keypad 7", esc("Ow"), false, static_cast<key_id>(key_pad_0 + 7), 0, 3},
        {"keypad Enter", esc("OM"), false, key_pad_enter, 0, 3},
        {"unknown CSI", esc("[99~"), false, key_none, 0, 5},
        {"cut CSI", esc("[1;5"), false, key_incomplete, 0, 0},
        {"cut Esc prefix", esc(esc("[")), false, key_incomplete, 0, 0},
    };
    for (const auto& c : cases) {
        const key_event e = key_read_event(bytes_of(c.bytes), c.bytes.size(), c.at_end, c.flavour);
        EXPECT_EQ(e.key, c.key) << c.what;
        EXPECT_EQ(e.mods, c.mods) << c.what;
        EXPECT_EQ(e.length, c.length) << c.what;
    }
}

// The one decoder judges every form alike: the text rule shows none of
// the invalid ones as a character, and the key reader takes each as one
// press of no key, never as the character it would spell.
TEST(Utf8, InvalidFormsAreInvalidForTextAndKeys) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t length;  // of the one invalid unit
    } cases[] = {
        {"overlong 2-byte NUL", "\xc0\x80", 2},
        {"overlong 2-byte slash", "\xc1\xbf", 2},
        {"overlong 3-byte cent", "\xe0\x82\xa2", 3},
        {"overlong 3-byte NUL", "\xe0\x80\x80", 3},
        {"overlong 4-byte cent", "\xf0\x80\x82\xa2", 4},
        {"overlong 4-byte U+FFFF", "\xf0\x8f\xbf\xbf", 4},
        {"first surrogate", "\xed\xa0\x80", 3},
        {"last surrogate", "\xed\xbf\xbf", 3},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 4},
        {"lead F5", "\xf5\x80\x80\x80", 4},
        {"lead F7", "\xf7\xbf\xbf\xbf", 4},
        {"broken by ASCII", "\xe2\x94" "A", 2},
        {"broken at once", "\xc3" "A", 1},
    };
    for (const auto& c : cases) {
        const utf8_unit u = utf8_read(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(u.status, utf8_status::invalid) << c.what;
        EXPECT_EQ(u.length, c.length) << c.what;
        char32_t ch = 0;
        EXPECT_EQ(text_utf8.decode(c.bytes.data(), c.bytes.size(), &ch), 0U) << c.what;
        uint16_t w = 0;
        EXPECT_EQ(key_decode(bytes_of(c.bytes), c.bytes.size(), false, key_flavour::xterm, &w), c.length) << c.what;
        EXPECT_EQ(w, key_unknown) << c.what << std::hex << " got 0x" << w;
    }
    // The edges that are characters, and what is only a start.
    const struct {
        std::string bytes;
        utf8_status status;
        std::size_t length;
        char32_t ch;
    } edges[] = {
        {"\xc2\x80", utf8_status::character, 2, 0x80},
        {"\xe0\xa0\x80", utf8_status::character, 3, 0x800},
        {"\xed\x9f\xbf", utf8_status::character, 3, 0xD7FF},
        {"\xee\x80\x80", utf8_status::character, 3, 0xE000},
        {"\xf0\x90\x80\x80", utf8_status::character, 4, 0x10000},
        {"\xf4\x8f\xbf\xbf", utf8_status::character, 4, 0x10FFFF},
        {"\xe0\x82", utf8_status::incomplete, 2, 0},
        {"\xf0", utf8_status::incomplete, 1, 0},
        {"\x80", utf8_status::invalid, 1, 0},
        {"\xff", utf8_status::invalid, 1, 0},
    };
    for (const auto& e : edges) {
        const utf8_unit u = utf8_read(reinterpret_cast<const unsigned char*>(e.bytes.data()), e.bytes.size());
        EXPECT_EQ(u.status, e.status) << std::hex << static_cast<unsigned>(static_cast<unsigned char>(e.bytes[0]));
        EXPECT_EQ(u.length, e.length);
        EXPECT_EQ(u.ch, e.ch);
    }
    // Cut short, an overlong start waits for the rest like any other.
    uint16_t w = 0;
    EXPECT_EQ(key_decode(bytes_of("\xe0\x82"), 2, false, key_flavour::xterm, &w), key_decode_incomplete);
}

// Mouse reports and paste markers are taken whole and are no key.
TEST(KeyDecode, MouseReportsAndPasteMarkersAreNoKeys) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"X10 wheel up", esc("[M" "a!!")},
        {"X10 press at the corner", esc("[M \xff\xff")},
        {"X10 in UTF-8 mode, far column", esc("[M" "`\xc3\x80!")},
        {"SGR press", esc("[<0;10;5M")},
        {"SGR release", esc("[<0;10;5m")},
        {"SGR wheel with modifiers", esc("[<80;200;50M")},
        {"urxvt", esc("[32;10;5M")},
        {"paste start", esc("[200~")},
        {"paste end", esc("[201~")},
    };
    for (const auto& c : cases) {
        uint16_t w = 0;
        EXPECT_EQ(key_decode(bytes_of(c.bytes), c.bytes.size(), false, key_flavour::xterm, &w), c.bytes.size())
            << c.what;
        EXPECT_EQ(w, key_decode_no_press) << c.what;
        // Cut anywhere, a report waits for the rest of itself.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(key_decode(bytes_of(c.bytes), cut, false, key_flavour::xterm, &w), key_decode_incomplete)
                << c.what << " cut at " << cut;
        }
    }
    // A paste is its characters between the markers, each one key.
    const std::string paste = esc("[200~") + "z" + esc("[201~");
    const uint16_t words[] = {key_decode_no_press, 0x2C7A, key_decode_no_press};
    std::size_t at = 0;
    for (uint16_t want : words) {
        uint16_t w = 0;
        at += key_decode(bytes_of(paste) + at, paste.size() - at, false, key_flavour::xterm, &w);
        EXPECT_EQ(w, want);
    }
    EXPECT_EQ(at, paste.size());
    // An Esc before a report stays the Esc key.
    uint16_t w = 0;
    EXPECT_EQ(key_decode(bytes_of(esc(esc("[200~"))), 7, false, key_flavour::xterm, &w), 1U);
    EXPECT_EQ(w, 0x011B);
}

TEST(KeyDecode, FlavourFromTerminalType) {
    EXPECT_EQ(key_flavour_for("rxvt-unicode-256color"), key_flavour::rxvt);
    EXPECT_EQ(key_flavour_for("linux"), key_flavour::linux_console);
    EXPECT_EQ(key_flavour_for("xterm-256color"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for("screen"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for(nullptr), key_flavour::xterm);
}

}  // namespace
