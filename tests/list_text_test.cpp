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

}  // namespace
