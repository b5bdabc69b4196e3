// What the terminal's bytes for a key press become.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/key_decode.h"
#include "text/shown_text.h"
#include "text/utf8.h"

namespace {

// One key press and the word expected for it: the PC scan code in the high byte and the character
// in the low one, so "a" is 0x1E61, scan code 0x1E and 0x61 for the letter.
struct decode_case {
    const char* what;
    std::string bytes;
    uint16_t word;
    key_flavour flavour = key_flavour::xterm;
};

// The pointer is good only while s lives and is unchanged; a temporary passed in lasts to the end
// of the full expression.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Keeping Esc in a literal of its own matters: written as one literal, "\x1b" followed by a 1
// would be read as a single, longer hex escape.
std::string esc(const std::string& rest) { return "\x1b" + rest; }

// The decoder on the first n bytes of a text (all of it by default).
host_key_read decode(const std::string& bytes, bool at_end = false, key_flavour flavour = key_flavour::xterm,
                     std::size_t n = std::string::npos, host_key_run_on within = host_key_run_on::nothing) {
    // The default npos is cut to the text's size here; a smaller n shows the decoder a text that
    // has arrived only in part.
    return key_decode(bytes_of(bytes), std::min(n, bytes.size()), at_end, flavour, within);
}

using enum host_key_answer;

// Decodes each sequence alone with at_end false, so a whole sequence must be recognised without
// waiting for more. Low byte 0xE0 marks the grey keys, as in Up 0x48E0, and Alt leaves it 0, as in
// Alt+Q 0x1000. Characters beyond ASCII have scan code 0 and their place in the code page, so e
// acute is 0x0082.
TEST(KeyDecode, SequencesGiveThePcKeys) {
    // The flavour settles bytes that terminals use differently: Esc [25~ is Shift+F1 (0x5400) on
    // the console but Shift+F3 (0x5600) in rxvt. Ctrl+2 is built with a count, because a string
    // made from the literal "\0" would be empty.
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
        {"CSI with a third number", esc("[27;5;9~"), key_unknown},
        {"e acute", "\xc3\xa9", 0x0082},
        {"box corner", "\xe2\x94\x8c", 0x00DA},
        {"euro (not in the code page)", "\xe2\x82\xac", key_unknown},
        {"emoji", "\xf0\x9f\x98\x80", key_unknown},
    };
    for (const decode_case& c : cases) {
        const host_key_read r = decode(c.bytes, false, c.flavour);
        EXPECT_EQ(r.answer, key) << c.what;
        // An unknown sequence must be taken whole too, or its remaining bytes would come out as
        // typed characters.
        EXPECT_EQ(r.length, c.bytes.size()) << c.what;
        EXPECT_EQ(r.word, c.word) << c.what << std::hex << " got 0x" << r.word;
        EXPECT_EQ(r.run_on, host_key_run_on::nothing) << c.what;
    }
}

// Each text is both a complete press and a possible start of something longer. While more may come
// the decoder has to wait; once at_end says nothing follows, it must settle for what the bytes
// mean alone.
TEST(KeyDecode, StartsOfSequencesWaitThenStandAlone) {
    const struct {
        const char* what;
        std::string bytes;
        // A lone Esc gives 0x011B, while Esc [ becomes Alt+[ with 0x1A00 and Esc Esc becomes
        // Alt+Esc with 0x0100.
        uint16_t word_at_end;
        // A cut sequence is taken whole: Esc [1;5 is five bytes and one unknown key, so that "1;5"
        // is not typed as text.
        std::size_t taken_at_end;
    } cases[] = {
        {"lone Esc", esc(""), 0x011B, 1},
        {"Alt+[", esc("["), 0x1A00, 2},
        {"Alt+O", esc("O"), 0x1800, 2},
        {"cut CSI", esc("[1;5"), key_unknown, 5},
        {"cut character", "\xe2\x94", key_unknown, 2},
        {"Esc Esc", esc(esc("")), 0x0100, 2},
        {"Alt+]", esc("]"), 0x1B00, 2},
        {"Alt+Shift+P", esc("P"), 0x1900, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.bytes).answer, incomplete) << c.what;
        const host_key_read r = decode(c.bytes, true);
        EXPECT_EQ(r.answer, key) << c.what;
        EXPECT_EQ(r.length, c.taken_at_end) << c.what;
        EXPECT_EQ(r.word, c.word_at_end) << c.what;
    }
}

// Walks one buffer by the returned lengths 1, 3, 3, 2 and 1, so the keys start at 0, 1, 4, 7 and 9
// and the walk ends at 10. A wrong length would shift every key after it.
TEST(KeyDecode, KeysTypedAheadComeOneAtATime) {
    const std::string bytes = "x" + esc("[A") + esc("OP") + "\xc3\xa9" + "\r";
    const uint16_t expected[] = {0x2D78, 0x48E0, 0x3B00, 0x0082, 0x1C0D};
    std::size_t at = 0;
    for (uint16_t want : expected) {
        const host_key_read r = decode(bytes.substr(at));
        // Stops the test here, since the length of any other answer would not lead to the next
        // expected key.
        ASSERT_EQ(r.answer, key);
        EXPECT_EQ(r.word, want);
        at += r.length;
    }
    EXPECT_EQ(at, bytes.size());
}

// The first step alone: which key, which modifiers, how many bytes.
TEST(KeyEvent, EscBeforeAKeyIsThatKeyWithAlt) {
    // For key_read_event, which gives a key and its modifiers apart, before any PC word is made.
    // Esc Esc x shows the limit of the prefix: the first two bytes are Alt+Esc, length 2, and x is
    // left for the next call.
    const struct {
        const char* what;
        std::string bytes;
        // Needed for Esc Esc and Esc [, which are starts of longer sequences unless the input ends
        // there.
        bool at_end;
        key_id key;
        uint8_t mods;
        // Counts the Esc prefix as well: Esc and the two bytes of e acute make 3, Esc before Esc
        // [A makes 4.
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
    };
    for (const auto& c : cases) {
        const key_event e = key_read_event(bytes_of(c.bytes), c.bytes.size(), c.at_end, c.flavour);
        // The bare name key is the answer from host_key_answer; c.key and e.key are which key it
        // was. An unknown sequence still answers key, with key_none as its key.
        EXPECT_EQ(e.answer, key) << c.what;
        EXPECT_EQ(e.key, c.key) << c.what;
        EXPECT_EQ(e.mods, c.mods) << c.what;
        EXPECT_EQ(e.length, c.length) << c.what;
    }
    // What is only a start takes nothing yet.
    for (const std::string& start : {esc("[1;5"), esc(esc("["))}) {
        const key_event e = key_read_event(bytes_of(start), start.size(), false, key_flavour::xterm);
        EXPECT_EQ(e.answer, incomplete) << start.substr(1);
        // Length 0 leaves the bytes with the caller, who can offer them again once more have
        // arrived.
        EXPECT_EQ(e.length, 0U) << start.substr(1);
    }
}

// The one decoder judges every form alike: the text rule shows none of
// the invalid ones as a character, and the key reader takes each as one
// press of no key, never as the character it would spell.
TEST(Utf8, InvalidFormsAreInvalidForTextAndKeys) {
    // Gives the same bytes to three readers, utf8_read, text_utf8 and the key decoder, which must
    // agree. The literals with an A are split because "\x94A" would be read as one hex escape.
    const struct {
        const char* what;
        std::string bytes;
        // A wrong form of full length is one unit, so an overlong four-byte form counts 4. A form
        // broken by another character ends before it: E2 94 A has length 2, and A remains to be
        // read.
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
        // A return of 0 means no character was decoded.
        EXPECT_EQ(text_utf8.decode(c.bytes.data(), c.bytes.size(), &ch), 0U) << c.what;
        const host_key_read r = decode(c.bytes);
        EXPECT_EQ(r.answer, key) << c.what;
        // The same length as from utf8_read, so one bad unit is one unknown press and not one for
        // each byte.
        EXPECT_EQ(r.length, c.length) << c.what;
        EXPECT_EQ(r.word, key_unknown) << c.what << std::hex << " got 0x" << r.word;
    }
    // The edges that are characters, and what is only a start.
    const struct {
        // The values on each side of a limit: 0x80, 0x800 and 0x10000 are the first to need two,
        // three and four bytes, 0xD7FF and 0xE000 enclose the surrogates, and 0x10FFFF is the
        // last. Worked out, E0 A0 80 is 0x20 shifted left by 6, which is 0x800.
        std::string bytes;
        utf8_status status;
        // For an incomplete form this is the number of bytes there so far, and ch stays 0.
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
        // Going through unsigned char keeps a byte such as E0 from being sign-extended and printed
        // as ffffffe0.
        EXPECT_EQ(u.status, e.status) << std::hex << static_cast<unsigned>(static_cast<unsigned char>(e.bytes[0]));
        EXPECT_EQ(u.length, e.length);
        EXPECT_EQ(u.ch, e.ch);
    }
    // Cut short, an overlong start waits for the rest like any other.
    EXPECT_EQ(decode("\xe0\x82").answer, incomplete);
}

// What the terminal sends of its own (mouse reports, replies to queries
// another program made, focus reports, a paste's end marker) is taken
// whole and is no key; cut anywhere, it waits for the rest of itself.
TEST(KeyDecode, ReportsAndRepliesAreNoKeysTakenWhole) {
    // The old mouse form has no final byte to look for: three characters follow Esc [M, whatever
    // they are. In UTF-8 mode one of them may take two bytes, so that row is seven bytes long
    // instead of six.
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
        {"paste end outside a paste", esc("[201~")},
        {"OSC colour, BEL", esc("]11;rgb:1e1e/1e1e/2e2e\x07")},
        {"OSC colour, ST", esc("]11;rgb:1e1e/1e1e/2e2e") + esc("\\")},
        {"OSC empty", esc("]\x07")},
        {"OSC title", esc("]l") + "vim" + esc("\\")},
        {"DCS", esc("P1$r0m") + esc("\\")},
        {"DCS tertiary DA", esc("P!|00000000") + esc("\\")},
        {"APC", esc("_Gi=1;OK") + esc("\\")},
        {"PM", esc("^privacy") + esc("\\")},
        {"SOS", esc("Xstring") + esc("\\")},
        {"focus in", esc("[I")},
        {"focus out", esc("[O")},
        {"primary DA", esc("[?64;1c")},
        {"VT100 DA", esc("[?1;2c")},
        {"secondary DA", esc("[>41;380;0c")},
        {"mode report", esc("[?2004;1$y")},
        {"cursor report", esc("[12;40R")},
        {"cursor report, top row far right", esc("[1;80R")},
        {"cursor report, second row", esc("[2;2R")},
        {"status report", esc("[0n")},
        {"window report", esc("[8;24;80t")},
        {"CSI longer than a key's, key final", esc("[" + std::string(30, '1') + "~")},
        {"CSI longer than the old cut", esc("[" + std::string(40, '9') + ";1x")},
    };
    for (const auto& c : cases) {
        const host_key_read r = decode(c.bytes);
        EXPECT_EQ(r.answer, no_key) << c.what;
        EXPECT_EQ(r.length, c.bytes.size()) << c.what;
        EXPECT_EQ(r.run_on, host_key_run_on::nothing) << c.what;
        // Tries every cut from one byte to one short of the whole. An answer given too early at
        // any of them would let the tail of a report through as keys.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            EXPECT_EQ(decode(c.bytes, false, key_flavour::xterm, cut).answer, incomplete) << c.what << " cut at " << cut;
        }
        // A key right after it is one key of its own.
        const host_key_read next = decode((c.bytes + "q").substr(r.length));
        EXPECT_EQ(next.answer, key) << c.what;
        // The plain q, scan code 0x10 with 0x71. Had part of the report been left over as an Esc,
        // the result would be Alt+Q, 0x1000.
        EXPECT_EQ(next.word, 0x1071) << c.what;
    }
    // An Esc before a report stays the Esc key.
    const host_key_read r = decode(esc(esc("]11;rgb:0/0/0\x07")));
    // Only the first Esc is taken, so the report behind it is still whole for the next call. This
    // differs from Esc before an arrow sequence, where both together are one Alt key.
    EXPECT_EQ(r.answer, key);
    EXPECT_EQ(r.length, 1U);
    EXPECT_EQ(r.word, 0x011B);
}

// F3 with modifiers and a cursor report have the same form: the numbers
// decide.
TEST(KeyDecode, CursorReportsAndModifiedF3AreToldApartByTheirNumbers) {
    // In the key form the first number is 1 and the second is one more than the sum of Shift 1,
    // Alt 2 and Ctrl 4 (and 8 for a fourth modifier). So 1;2 is Shift and 1;16 has all four, with
    // Alt deciding the word, while 1;1, 1;17 and rows 12 and 24 are reports.
    const struct {
        const char* what;
        std::string bytes;
        host_key_answer answer;
        uint16_t word;
    } cases[] = {
        {"Shift+F3", esc("[1;2R"), key, 0x5600},
        {"Ctrl+F3", esc("[1;5R"), key, 0x6000},
        {"Alt+F3", esc("[1;3R"), key, 0x6A00},
        {"F3 with every modifier (Alt first)", esc("[1;16R"), key, 0x6A00},
        {"report at 1;17", esc("[1;17R"), no_key, 0},
        {"report at 1;1", esc("[1;1R"), no_key, 0},
        {"report at 12;40", esc("[12;40R"), no_key, 0},
        {"report at 24;2", esc("[24;2R"), no_key, 0},
    };
    for (const auto& c : cases) {
        const host_key_read r = decode(c.bytes);
        EXPECT_EQ(r.answer, c.answer) << c.what;
        // Both readings take the whole sequence, so a wrong guess between them would still not
        // disturb the key after it.
        EXPECT_EQ(r.length, c.bytes.size()) << c.what;
        EXPECT_EQ(r.word, c.word) << c.what << std::hex << " got 0x" << r.word;
    }
}

// What runs on past the bytes read so far is read to its end as no key,
// then the next key is a key: a paste after its start marker, a reply
// string or a control sequence too long for the bytes that could be held.
TEST(KeyDecode, WhatRunsOnIsReadToItsEnd) {
    using enum host_key_run_on;
    // Each row starts in the middle of something, named by within, and checks how much is taken
    // and what is still open after it. In the first row, "hello" is 5 bytes and the end marker 6,
    // so 11 are taken and q is left.
    const struct {
        const char* what;
        // What an earlier call reported as run_on; the caller has to hand it back, as the bytes
        // alone do not tell that they belong to a paste or a reply.
        host_key_run_on within;
        std::string bytes;
        bool at_end;
        host_key_answer answer;
        // A closing marker that has only begun is held back: "abc" with Esc [20 takes 3 bytes, and
        // the marker's start is offered again with the next read. When it stands alone nothing can
        // be taken, so the answer is incomplete with 0.
        std::size_t length;
        host_key_run_on run_on;
    } cases[] = {
        {"paste text and its end", paste, "hello" + esc("[201~") + "q", false, no_key, 11, nothing},
        {"paste text with sequences in it", paste, esc("[A") + "\r" + esc("]x") + esc("[201~"), false, no_key, 13, nothing},
        {"paste text, end still to come", paste, "abc", false, no_key, 3, paste},
        {"paste text, end marker begun", paste, "abc" + esc("[20"), false, no_key, 3, paste},
        {"paste end marker begun", paste, esc("[20"), false, incomplete, 0, paste},
        {"paste end marker, given up", paste, esc("[20"), true, no_key, 4, nothing},
        {"paste with a false end", paste, esc("[202~") + "x", false, no_key, 7, paste},
        {"string rest with ST", report_string, "/ffff" + esc("\\") + "q", false, no_key, 7, nothing},
        {"string rest with BEL", report_string, "/ffff\x07q", false, no_key, 6, nothing},
        {"string rest, ST begun", report_string, "ff" + esc(""), false, no_key, 2, report_string},
        {"string rest, only Esc", report_string, esc(""), false, incomplete, 0, nothing},
        {"string rest, still going", report_string, "ffff", false, no_key, 4, report_string},
        {"string cut by a key's Esc", report_string, "ff" + esc("[A"), false, no_key, 2, nothing},
        {"sequence rest", control_sequence, "123;4x" "q", false, no_key, 6, nothing},
        {"sequence rest, still going", control_sequence, "1234", false, no_key, 4, control_sequence},
        {"sequence rest, given up", control_sequence, "12", true, no_key, 2, nothing},
    };
    for (const auto& c : cases) {
        const host_key_read r = decode(c.bytes, c.at_end, key_flavour::xterm, std::string::npos, c.within);
        EXPECT_EQ(r.answer, c.answer) << c.what;
        EXPECT_EQ(r.length, c.length) << c.what;
        // An incomplete answer takes nothing, and the caller keeps its own state, so run_on is not
        // compared for those rows.
        if (r.answer != incomplete) {
            EXPECT_EQ(r.run_on, c.run_on) << c.what;
        }
    }
    // The string cut by an Esc: the Esc starts the next key.
    const host_key_read up = decode(esc("[A"), false, key_flavour::xterm, std::string::npos, report_string);
    // Completes the row above where "ff" before Esc [A took only 2 bytes: the next call starts at
    // the Esc and reads Up, although within still names the string.
    EXPECT_EQ(up.answer, key);
    EXPECT_EQ(up.word, 0x48E0);
    // What begins them: the paste's start marker is one key, whatever it
    // holds; a string or sequence cut where the bytes held end runs on.
    const struct {
        const char* what;
        std::string bytes;
        // With at_end set, a cut string or overlong sequence is taken as no key and its kind is
        // remembered, so its rest can be dropped when it comes. Esc [1;5 is short enough for a key
        // and becomes one unknown press, with nothing left open.
        bool at_end;
        host_key_answer answer;
        host_key_run_on run_on;
    } starts[] = {
        {"paste start", esc("[200~") + "text", false, key, paste},
        {"OSC cut", esc("]11;rgb:1e1e"), true, no_key, report_string},
        {"DCS cut", esc("P1$r"), true, no_key, report_string},
        {"CSI cut, longer than a key's", esc("[" + std::string(30, '1')), true, no_key, control_sequence},
        {"CSI cut, a key's length", esc("[1;5"), true, key, nothing},
    };
    for (const auto& c : starts) {
        const host_key_read r = decode(c.bytes, c.at_end);
        EXPECT_EQ(r.answer, c.answer) << c.what;
        EXPECT_EQ(r.run_on, c.run_on) << c.what;
    }
    // Only the marker is taken, Esc and the five characters [200~; the text after it is for the
    // next call, made with paste as within.
    EXPECT_EQ(decode(esc("[200~") + "text").length, 6U);
    EXPECT_EQ(decode(esc("[200~") + "text").word, key_unknown);
}

// A paste read as the key source reads it: one key, its text and end
// marker none, whatever keys its text spells; the split of the bytes into
// reads changes nothing.
TEST(KeyDecode, APasteIsOneKey) {
    // 23 bytes: a start marker of 6, text of 11 that holds Enter, an Up sequence and letters, and
    // an end marker of 6.
    const std::string paste = esc("[200~") + "ls -l\r" + esc("[A") + "q " + esc("[201~");
    // From one byte per read up to the whole paste in one, so that each marker is split at every
    // place by some step.
    for (std::size_t step = 1; step <= paste.size(); ++step) {
        int keys = 0;
        std::size_t at = 0;
        std::size_t had = std::min(step, paste.size());  // bytes read so far
        host_key_run_on within = host_key_run_on::nothing;
        while (at < paste.size()) {
            // Everything read so far is used up, so the next read is added before decoding; the
            // decoder is not called with no bytes.
            if (at == had) had = std::min(paste.size(), had + step);
            const host_key_read r = key_decode(bytes_of(paste) + at, had - at, false, key_flavour::xterm, within);
            if (r.answer == incomplete) {
                // With all bytes read, incomplete would have nothing to wait for, and the loop
                // would repeat the same call without end.
                ASSERT_LT(had, paste.size()) << "step " << step;
                had = std::min(paste.size(), had + step);
                continue;
            }
            keys += r.answer == key ? 1 : 0;
            // Carries the state into the next call. Without it, the text after the start marker
            // would be decoded as ordinary keys.
            within = r.run_on;
            at += r.length;
        }
        EXPECT_EQ(keys, 1) << "step " << step;
        EXPECT_EQ(within, host_key_run_on::nothing) << "step " << step;
    }
    // The same text without the markers is nine keys.
    int keys = 0;
    // The nine are l, s, space, -, l, Enter, Up, q and space; the three bytes of the Up sequence
    // count once.
    const std::string typed = "ls -l\r" + esc("[A") + "q ";
    for (std::size_t at = 0; at < typed.size();) {
        const host_key_read r = decode(typed.substr(at));
        keys += r.answer == key ? 1 : 0;
        at += r.length;
    }
    EXPECT_EQ(keys, 9);
}

// The rxvt name is recognised with more text after it. A type with no flavour of its own, such as
// screen, and a null one, as for an unset variable, both fall back to xterm.
TEST(KeyDecode, FlavourFromTerminalType) {
    EXPECT_EQ(key_flavour_for("rxvt-unicode-256color"), key_flavour::rxvt);
    EXPECT_EQ(key_flavour_for("linux"), key_flavour::linux_console);
    EXPECT_EQ(key_flavour_for("xterm-256color"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for("screen"), key_flavour::xterm);
    EXPECT_EQ(key_flavour_for(nullptr), key_flavour::xterm);
}

}  // namespace

namespace {

// The terminal's answer whether it marked pastes is no key, and says what
// it had; other mode reports, and forms that only look alike, say nothing.
TEST(KeyDecode, TheReplyAboutPasteMarkingSaysWhatTheTerminalHad) {
    // The digit before $y is the state: 1 and 3 count as marked, 0, 2 and 4 as not marked. The
    // other rows each differ in one respect, the mode number, the question mark, the state or the
    // ending, and must give none, so that a similar reply is not mistaken for this one.
    const struct {
        const char* what;
        std::string bytes;
        host_key_reply reply;
    } cases[] = {
        {"set", esc("[?2004;1$y"), host_key_reply::pastes_marked},
        {"set for good", esc("[?2004;3$y"), host_key_reply::pastes_marked},
        {"reset", esc("[?2004;2$y"), host_key_reply::pastes_not_marked},
        {"reset for good", esc("[?2004;4$y"), host_key_reply::pastes_not_marked},
        {"mode unknown", esc("[?2004;0$y"), host_key_reply::pastes_not_marked},
        {"another mode", esc("[?2005;1$y"), host_key_reply::none},
        {"a shorter mode", esc("[?200;1$y"), host_key_reply::none},
        {"an ANSI mode, not a private one", esc("[2004;1$y"), host_key_reply::none},
        {"a state out of range", esc("[?2004;5$y"), host_key_reply::none},
        {"two digits of state", esc("[?2004;11$y"), host_key_reply::none},
        {"another final", esc("[?2004;1$z"), host_key_reply::none},
        {"no intermediate", esc("[?2004;1y"), host_key_reply::none},
        {"device attributes", esc("[?64;1c"), host_key_reply::none},
    };
    for (const auto& c : cases) {
        const host_key_read r = decode(c.bytes);
        // Marked ones are replies, taken whole.
        if (c.bytes[2] == '?') {
            // The third byte, after Esc and [, tells the private forms. The row without the
            // question mark is checked for its reply alone.
            EXPECT_EQ(r.answer, no_key) << c.what;
            EXPECT_EQ(r.length, c.bytes.size()) << c.what;
        }
        EXPECT_EQ(r.reply, c.reply) << c.what;
    }
    // A key says nothing of the terminal's modes.
    EXPECT_EQ(decode("q").reply, host_key_reply::none);
}

}  // namespace
