// The entry line is put together by hand; it must read byte for byte as
// list_entry_format has it, for every size and every length of field.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/list_text.h"
#include "core/scan.h"

namespace {

std::string written_entry(const file_entry& e, const text_charset* charset) {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&bytes, &length);
    list_write_entry(out, &e, charset);
    std::fclose(out);
    std::string line(bytes, length);
    std::free(bytes);
    return line;
}

TEST(ListText, EntryLineReadsAsItsFormat) {
    const std::string d39(39, 'd');
    const std::string n200(200, 'n');
    const struct {
        const char* name;
        int64_t size;
        const char* stamp;
        const char* desc;
    } cases[] = {
        {"a", 0, " 1/ 5/89 - 14:23", ""},
        {"eight888", 7, "12/31/99 - 23:59", "short"},
        {"nine99999", 99999, " 1/ 5/ 5 - 00:00", d39.c_str()},
        {"", 100000, "\?\?/\?\?/\?\? - \?\?:\?\?", "x"},
        {n200.c_str(), 3LL * 1024 * 1024 * 1024 + 7, "short stamp", "\xFF\xFF"},
        {"neg", -1, "", "tab\there"},
        {"min", INT64_MIN, " 1/ 5/89 - 14:23", "m"},
        {"max", INT64_MAX, " 1/ 5/89 - 14:23", "M"},
    };
    for (const auto& c : cases) {
        file_entry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        std::snprintf(e.date_time.text, sizeof e.date_time.text, "%s", c.stamp);
        std::snprintf(e.desc, sizeof e.desc, "%s", c.desc);
        e.size = c.size;
        char expected[1024];
        std::snprintf(expected, sizeof expected, list_entry_format, list_name_columns, e.name, e.size,
                      e.date_time.text, list_desc_columns, e.desc);
        EXPECT_EQ(written_entry(e, nullptr), expected) << c.name << " " << c.size;
    }
}

// Each text of the list reports the columns it takes on a terminal line:
// a wide character two, a character of several bytes one, a byte that is
// no character one (as its '?'), a carriage return or a line end none.
TEST(ListText, TextsReportTheColumnsTheyTake) {
    const struct {
        const char* what;
        const char* name;
        int64_t size;
        const char* desc;
        const text_charset* charset;
        int entry_columns;
    } entries[] = {
        {"plain", "a", 7, "short", &text_utf8, 71},
        {"wide name", "\xE6\xBC\xA2\xE5\xAD\x97", 7, "", &text_utf8, 71},
        {"two-byte name", "\xC3\xA9t\xC3\xA9", 7, "", &text_utf8, 71},
        {"wide name past its field", "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2" "abc", 7, "", &text_utf8, 72},
        {"invalid name byte", "b\xFF", 7, "", &text_utf8, 71},
        {"code page 437 description", "d", 7, "\xB0\xB1\xB2\x82\xE1\x07", &text_utf8, 71},
        {"size past its field", "s", 131072, "", &text_utf8, 72},
        {"ASCII terminal", "\xC3\xA9t\xC3\xA9", 7, "\xB0\xE1", &text_ascii, 71},
        {"exact bytes", "\xC3\xA9t\xC3\xA9", 7, "", nullptr, 71},
    };
    std::string text;
    for (const auto& c : entries) {
        file_entry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        std::snprintf(e.date_time.text, sizeof e.date_time.text, "%s", "12/24/26 - 15:43");
        std::snprintf(e.desc, sizeof e.desc, "%s", c.desc);
        e.size = c.size;
        EXPECT_EQ(list_make_entry(&text, &e, c.charset), c.entry_columns) << c.what;
        EXPECT_EQ(text, written_entry(e, c.charset)) << c.what;
    }

    // "List of *.KTQ files in " and "12 *.KTQ files found in " take 23 and 24.
    const struct {
        const char* what;
        const char* dir;
        const text_charset* charset;
        int dir_columns;
    } dirs[] = {
        {"ASCII", "/tmp/x", &text_utf8, 6},
        {"wide", "/\xE6\xBC\xA2\xE5\xAD\x97", &text_utf8, 5},
        {"invalid byte", "/b\xFF", &text_utf8, 3},
        {"a control", "/a\tb", &text_utf8, 4},
        {"exact bytes", "/\xE6\xBC\xA2", nullptr, 4},
    };
    for (const auto& c : dirs) {
        EXPECT_EQ(list_make_header(&text, c.dir, c.charset), 23 + c.dir_columns) << c.what;
        EXPECT_EQ(text.front(), '\r') << c.what;
        EXPECT_EQ(list_make_summary(&text, 12, c.dir, c.charset), 24 + c.dir_columns) << c.what;
        EXPECT_EQ(text.substr(0, 3), "12 ") << c.what;
    }
}

}  // namespace
