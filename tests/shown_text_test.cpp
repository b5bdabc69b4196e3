// What a listed text becomes on a terminal or a filtered printer queue.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/list_text.h"
#include "core/scan.h"
#include "text/shown_text.h"

namespace {

// One text and what must come out of it. The origin decides how the bytes are read: as code page
// 437 for a description, as UTF-8 for a system name. The columns are terminal cells, which can
// differ from both bytes and characters: 日本 is 6 bytes, 2 characters and 4 columns.
struct show_case {
    const char* name;
    text_origin origin;
    const text_charset* charset;  // null: the exact bytes
    const char* text;
    const char* shown;
    int columns;
};

constexpr text_origin desc = text_origin::description;
constexpr text_origin sys = text_origin::system;

const show_case show_cases[] = {
    {"cp437 letters", desc, &text_utf8, "Gr\x81\xE1" "e aus M\x81nchen", "Grüße aus München", 17},
    {"cp437 box drawing", desc, &text_utf8, "\xC9\xCD\xBB\xB3\xDB", "╔═╗│█", 5},
    {"cp437 0xFF is a no-break space", desc, &text_utf8, "a\xFF" "b", "a\u00A0b", 3},
    {"cp437 bytes that look like UTF-8", desc, &text_utf8, "\xC3\xA9", "├⌐", 2},
    {"cp437 controls", desc, &text_utf8, "\x1B[2J\x07\x0C\x7F" "x", "?[2J???x", 8},
    {"cp437 in ASCII", desc, &text_ascii, "M\x81nchen \xFF!", "M?nchen  !", 10},
    {"cp437 exact", desc, nullptr, "\x1B\x81\xFF", "\x1B\x81\xFF", 3},
    {"utf-8 name passes", sys, &text_utf8, "café", "café", 4},
    {"wide characters", sys, &text_utf8, "日本", "日本", 4},
    {"combining mark", sys, &text_utf8, "e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9", 3},
    {"invalid byte", sys, &text_utf8, "a\xFF" "b", "a?b", 3},
    {"overlong form", sys, &text_utf8, "\xC0\xAF", "??", 2},
    {"surrogate", sys, &text_utf8, "\xED\xA0\x80", "???", 3},
    {"cut sequence at the end", sys, &text_utf8, "x\xE2\x82", "x??", 3},
    {"C1 in UTF-8", sys, &text_utf8, "\xC2\x9B" "2J\xC2\x84", "?2J?", 4},
    {"C0 and ESC in a name", sys, &text_utf8, "a\x1B[7m\tb", "a?[7m?b", 7},
    {"direction override", sys, &text_utf8, "ab\xE2\x80\xAE" "cd", "ab?cd", 5},
    {"utf-8 name in ASCII", sys, &text_ascii, "caf\xC3\xA9", "caf??", 5},
    {"system text exact", sys, nullptr, "a\x1B\xC3", "a\x1B\xC3", 3},
};

TEST(ShownText, EachTextAsItsDestinationShowsIt) {
    for (const show_case& c : show_cases) {
        char out[256];
        // 256 bytes leave room for the longest case, so nothing is cut here; cutting has its own
        // test below.
        const shown_text s = text_show(c.text, c.origin, c.charset, out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.name;
        // The byte count leaves out the closing NUL.
        EXPECT_EQ(s.bytes, std::strlen(c.shown)) << c.name;
        EXPECT_EQ(s.columns, c.columns) << c.name;
    }
}

TEST(ShownText, NoByteOfEitherOriginReachesATerminalAsAControl) {
    for (const text_origin origin : {desc, sys}) {
        // Byte 0 is left out because it would make an empty text, with no character to decode
        // below.
        for (int b = 1; b < 256; ++b) {
            const char text[2] = {static_cast<char>(b), '\0'};
            char out[16];
            text_show(text, origin, &text_utf8, out, sizeof out);
            char32_t ch = 0;
            ASSERT_GT(text_utf8.decode(out, std::strlen(out), &ch), 0U) << b;
            EXPECT_TRUE(text_is_shown(ch)) << "byte " << b;
        }
    }
}

TEST(ShownText, EveryCodePage437ByteAboveAsciiIsItsOwnCharacter) {
    for (int b = 0x80; b < 0x100; ++b) {
        const char32_t ch = cp437_char(static_cast<unsigned char>(b));
        EXPECT_TRUE(text_is_shown(ch)) << b;
        // A description's width then equals its byte count, as with the five box drawing bytes
        // above that take 5 columns.
        EXPECT_EQ(text_columns(ch), 1) << b;
    }
}

// The C library's own IBM437 converter is a second, independent reading of
// the code page: every byte it converts must mean the same character here.
TEST(ShownText, CodePage437MeansWhatTheCLibrarysConverterSays) {
    // Naming the byte order keeps iconv from writing a byte order mark first, so one character
    // gives exactly four bytes, low byte first, on a host of either endianness.
    const iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "the C library has no IBM437 converter here";
    }
    // Counts real comparisons, so that a converter that fails on everything cannot pass the test.
    // The loop visits 0x20 to 0xFF without DEL, 95 + 128 = 223 bytes, and the last check asks for
    // that full number.
    int compared = 0;
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;  // DEL: a control in either reading
        char in[1] = {static_cast<char>(b)};
        unsigned char out[8] = {};
        char* in_at = in;
        char* out_at = reinterpret_cast<char*>(out);
        std::size_t in_left = sizeof in;
        std::size_t out_left = sizeof out;
        // Null buffers put the converter back into its initial state, so that one byte's
        // conversion cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
            continue;  // a byte the converter does not have
        }
        ASSERT_EQ(sizeof out - out_left, 4U) << "byte " << b;
        const char32_t expected = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        EXPECT_EQ(static_cast<std::uint32_t>(cp437_char(static_cast<unsigned char>(b))),
                  static_cast<std::uint32_t>(expected))
            << "byte 0x" << std::hex << b;
        ++compared;
    }
    iconv_close(cd);
    // Every byte above ASCII is one the converter has.
    EXPECT_GE(compared, 0x7F - 0x20 + 0x80);
}

TEST(ShownText, ATextTooLongForItsRoomIsCutBetweenCharacters) {
    // A full block takes 3 bytes in UTF-8. Two of them and the NUL fill 7 of the 9 bytes, and the
    // other 2 stay unused rather than take part of a third character.
    char out[9];
    const shown_text s = text_show("\xDB\xDB\xDB", desc, &text_utf8, out, sizeof out);
    EXPECT_EQ(std::string(out), "██");  // a third would need 10 bytes with the NUL
    EXPECT_EQ(s.columns, 2);
}

// The entry line keeps its columns whatever the bytes of its texts: the
// name field takes 8 columns, the description 39.
TEST(ShownText, EntryLinePadsNameAndDescriptionByColumns) {
    // Padding follows the shown columns: Müller has 6, so 2 blanks fill its 8. With a null charset
    // each byte counts as one column, so the same name has 7 and gets 1 blank. A name wider than
    // its field, such as the 11 columns of LongerThan8, is neither cut nor padded.
    struct {
        const char* name;
        const char* desc;
        const text_charset* charset;
        const char* name_field;  // as shown, with its padding
        const char* desc_shown;  // as shown, padded to 39 columns below
        int desc_columns;
    } cases[] = {
        {"Müller", "\x81", &text_utf8, "Müller  ", "ü", 1},
        {"日本", "ok", &text_utf8, "日本    ", "ok", 2},
        {"LongerThan8", "", &text_utf8, "LongerThan8", "", 0},
        {"M\xC3\xBCller", "\x81", nullptr, "M\xC3\xBCller ", "\x81", 1},
    };
    for (const auto& c : cases) {
        file_entry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        std::snprintf(e.desc, sizeof e.desc, "%s", c.desc);
        std::snprintf(e.date_time.text, sizeof e.date_time.text, "%s", " 1/ 5/89 - 14:23");
        e.size = 42;
        char* bytes = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&bytes, &length);
        list_write_entry(out, &e, c.charset);
        // The stream sets bytes and length when it is flushed or closed, so the close must come
        // before they are read. The buffer then belongs to the caller, which frees it at the end
        // of the loop body.
        std::fclose(out);
        // The blanks are counted from columns because ü is 2 bytes but 1 column: its description
        // gets 38 blanks, not 37.
        const std::string line = std::string(c.name_field) + "    42  1/ 5/89 - 14:23 " + c.desc_shown +
                                 std::string(static_cast<std::size_t>(39 - c.desc_columns), ' ') + "\n";
        EXPECT_EQ(std::string(bytes, length), line) << c.name;
        std::free(bytes);
    }
}

}  // namespace
