#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/date_time.h"
#include "text/str_edit.h"

namespace {

// '~' in the expected texts below stands for one blank where a blank is
// easy to miscount; texts are compared after turning it back.
std::string blanks(std::string s) {
    for (char& c : s) {
        if (c == '~') c = ' ';
    }
    return s;
}

date_time make_dt(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    date_time dt{};
    dt.year = static_cast<int16_t>(year);
    dt.month = static_cast<int16_t>(month);
    dt.day = static_cast<int16_t>(day);
    dt.hour = static_cast<int16_t>(hour);
    dt.minute = static_cast<int16_t>(minute);
    dt.second = static_cast<int16_t>(second);
    dt.hundredths = static_cast<int16_t>(hundredths);
    return dt;
}

std::string formatted(date_time dt, int style) { return format_date_time(&dt, static_cast<int16_t>(style))->text; }

struct style_case {
    int style;
    const char* text;  // '~' is one blank
};

// 7 March 1991, a Thursday, 14:05:09.42 in every style.
constexpr style_case style_cases[] = {
    {0, "Thu~07-Mar-91~-~~2:05:09pm~"},
    {1, "Mar~~7,~1991~-~14:05:09~"},
    {2, "~~~~March~~7,~1991~-~14:05:09~"},
    {3, "~~~~March~~7,~1991~-~14:05:09.42"},
    {4, "~3/~7/91~-~14:05:09~"},
    {5, "~3/~7/91~-~14:05:09.42"},
    {6, "~7~Mar~91~-~14:05:09~"},
    {7, "~7~Mar~91~-~14:05:09.42"},
    {8, "~7~Mar~1991~-~14:05:09~"},
    {9, "~7~Mar~1991~-~14:05:09.42"},
    {10, "Thursday~07-Mar-91~-~~2:05:09pm~"},
    {11, "Thursday,~Mar~~7,~1991~-~14:05:09~"},
    {12, "Thursday,~~~~~March~~7,~1991~-~14:05:09~"},
    {13, "Thursday,~~~~~March~~7,~1991~-~14:05:09.42"},
    {14, "Thursday,~~3/~7/91~-~14:05:09~"},
    {15, "Thursday,~~3/~7/91~-~14:05:09.42"},
    {16, "Thursday,~~7~Mar~91~-~14:05:09~"},
    {17, "Thursday,~~7~Mar~91~-~14:05:09.42"},
    {18, "Thursday,~~7~Mar~1991~-~14:05:09~"},
    {19, "Thursday,~~7~Mar~1991~-~14:05:09.42"},
    {20, "Thu~07-Mar-91~-~~2:05:09pm~"},
    {21, "Thu~Mar~~7,~1991~-~14:05:09~"},
    {22, "Thu~~~~~March~~7,~1991~-~14:05:09~"},
    {23, "Thu~~~~~March~~7,~1991~-~14:05:09.42"},
    {24, "Thu~~3/~7/91~-~14:05:09~"},
    {25, "Thu~~3/~7/91~-~14:05:09.42"},
    {26, "Thu~~7~Mar~91~-~14:05:09~"},
    {27, "Thu~~7~Mar~91~-~14:05:09.42"},
    {28, "Thu~~7~Mar~1991~-~14:05:09~"},
    {29, "Thu~~7~Mar~1991~-~14:05:09.42"},
    {30, "Thu~07-Mar-91~-~~2:05:09pm~"},
    // Outside 0-30, negative styles included, every style reads as 1.
    {31, "Mar~~7,~1991~-~14:05:09~"},
    {1000, "Mar~~7,~1991~-~14:05:09~"},
    {-1, "Mar~~7,~1991~-~14:05:09~"},
    {-32768, "Mar~~7,~1991~-~14:05:09~"},
};

TEST(FormatDateTime, EveryStyleOfOneMoment) {
    const date_time moment = make_dt(1991, 3, 7, 14, 5, 9, 42);
    for (const style_case& c : style_cases) {
        EXPECT_EQ(formatted(moment, c.style), blanks(c.text)) << "style " << c.style;
    }
}

TEST(FormatDateTime, ReturnsTheRecordAndLeavesItsFields) {
    date_time dt = make_dt(1991, 3, 7, 14, 5, 9, 42);
    EXPECT_EQ(format_date_time(&dt, 4), &dt);
    EXPECT_EQ(dt.year, 1991);
    EXPECT_EQ(dt.hundredths, 42);
}

TEST(FormatDateTime, TwelveHourClock) {
    const struct {
        int hour;
        const char* time;
    } cases[] = {
        {0, "12:05:09am~"}, {9, "~9:05:09am~"},  {11, "11:05:09am~"}, {12, "12:05:09pm~"},
        {13, "~1:05:09pm~"}, {23, "11:05:09pm~"}, {25, "13:05:09pm~"},
    };
    for (const auto& c : cases) {
        const std::string text = formatted(make_dt(1991, 3, 7, c.hour, 5, 9, 0), 0);
        EXPECT_EQ(text.substr(text.size() - 11), blanks(c.time)) << "hour " << c.hour;
    }
}

TEST(FormatDateTime, YearsFrom2000AndIllegalFields) {
    EXPECT_EQ(formatted(make_dt(2000, 1, 5, 9, 30, 0, 0), 4), blanks("~1/~5/~0~-~09:30:00~"));
    EXPECT_EQ(formatted(make_dt(2000, 1, 5, 9, 30, 0, 0), 0), blanks("Wed~05-Jan-00~-~~9:30:00am~"));
    // The nine-place field does not cut "illegal month"; three letters do.
    EXPECT_EQ(formatted(make_dt(1991, 0, 7, 14, 5, 9, 0), 2), blanks("illegal~month~~7,~1991~-~14:05:09~"));
    EXPECT_EQ(formatted(make_dt(1991, 0, 7, 14, 5, 9, 0), 1), blanks("ill~~7,~1991~-~14:05:09~"));
    // A directory entry's second of 62 and month 15 print as they are.
    EXPECT_EQ(formatted(make_dt(2107, 15, 31, 31, 63, 62, 0), 4), blanks("15/31/~7~-~31:63:62~"));
}

TEST(FormatDateTime, TextNeverPassesTheRecord) {
    // Values far outside any calendar: the text is cut to 47 characters and
    // nothing past the record is touched.
    struct guarded {
        date_time dt;
        char guard[16];
    } g{};
    std::memset(g.guard, 'G', sizeof g.guard);
    g.dt = make_dt(-32768, -32768, -32768, -32768, -32768, -32768, -32768);
    for (int style = -2; style <= 32; ++style) {
        format_date_time(&g.dt, static_cast<int16_t>(style));
        EXPECT_LE(std::strlen(g.dt.text), 47U) << "style " << style;
        for (char c : g.guard) ASSERT_EQ(c, 'G');
    }
}

TEST(Calendar, LeapYearsDaysOfYearAndWeekdays) {
    EXPECT_EQ(is_leap_year(1900), 0);
    EXPECT_EQ(is_leap_year(1996), 1);
    EXPECT_EQ(is_leap_year(2000), 1);
    EXPECT_EQ(is_leap_year(2100), 0);

    EXPECT_EQ(day_of_year(3, 1, 1999), 60);
    EXPECT_EQ(day_of_year(3, 1, 2000), 61);
    EXPECT_EQ(day_of_year(12, 31, 2000), 366);
    EXPECT_EQ(day_of_year(1, 17, 2000), 17);
    EXPECT_EQ(day_of_year(0, 17, 2000), 17);
    EXPECT_EQ(day_of_year(13, 5, 1999), 370);
    EXPECT_EQ(day_of_year(13, 5, 2000), 371);
    // Months past 13 add the whole year too, and read nothing beyond it.
    EXPECT_EQ(day_of_year(15, 5, 2000), 371);

    EXPECT_EQ(day_of_week(1, 1, 1980), 2);
    EXPECT_EQ(day_of_week(1, 1, 2000), 6);
    EXPECT_EQ(day_of_week(3, 7, 1991), 4);
    EXPECT_EQ(day_of_week(9, 15, 2069), 0);
    EXPECT_EQ(day_of_week(3, 1, 1979), 5);
    // Past 2069 the weekday stays true: 22 December 2026 is a Tuesday,
    // 1 January 2100 a Friday, 31 December 2107 a Saturday.
    EXPECT_EQ(day_of_week(12, 22, 2026), 2);
    EXPECT_EQ(day_of_week(1, 1, 2100), 5);
    EXPECT_EQ(day_of_week(12, 31, 2107), 6);
}

TEST(Calendar, Names) {
    EXPECT_STREQ(month_name(1), "January");
    EXPECT_STREQ(month_name(12), "December");
    EXPECT_STREQ(month_name(0), "illegal month");
    EXPECT_STREQ(month_name(13), "illegal month");
    EXPECT_STREQ(month_name(-1), "illegal month");
    EXPECT_STREQ(day_name(0), "Sunday");
    EXPECT_STREQ(day_name(6), "Saturday");
    EXPECT_STREQ(day_name(7), "illegal day");
    EXPECT_STREQ(day_name(8), "illegal day");
    EXPECT_STREQ(day_name(-1), "illegal day");
}

TEST(CopyMax, CopiesAtMostNAndEndsWithNul) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    copy_max(buf, "Thursday", 3);
    EXPECT_EQ(std::string(buf, 5), std::string("Thu\0x", 5));

    std::memset(buf, 'x', sizeof buf);
    copy_max(buf, "ab", 3);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0x", 4));

    std::memset(buf, 'x', sizeof buf);
    copy_max(buf, "ab", -5);
    EXPECT_EQ(std::string(buf, 2), std::string("\0x", 2));
}

TEST(StrEdit, DeleteAndDrop) {
    struct case_row {
        const char* before;
        int pos;  // -100 stands for a drop from the right
        int n;
        int result;
        const char* after;
    };
    const case_row cases[] = {
        {"abcdef", 1, 2, 2, "adef"},  {"abcdef", 6, 1, 0, "abcdef"}, {"abcdef", -1, 2, 0, "abcdef"},
        {"abcdef", 2, 0, 0, "abcdef"}, {"abcdef", 2, -3, 0, "abcdef"}, {"abcdef", 2, 99, 4, "ab"},
        {"abcdef", 0, 6, 6, ""},
    };
    for (const case_row& c : cases) {
        char buf[16];
        std::strcpy(buf, c.before);
        EXPECT_EQ(str_delete(buf, static_cast<int16_t>(c.pos), static_cast<int16_t>(c.n)), c.result)
            << c.before << " " << c.pos << " " << c.n;
        EXPECT_STREQ(buf, c.after);
    }

    char name[16] = "ABCDEFGH.KTQ";
    EXPECT_EQ(str_drop_right(name, 4), 4);
    EXPECT_STREQ(name, "ABCDEFGH");
    char whole[8] = "abc";
    EXPECT_EQ(str_drop_right(whole, 3), 3);
    EXPECT_STREQ(whole, "");
    char longer[8] = "abc";
    EXPECT_EQ(str_drop_right(longer, 7), 3);
    EXPECT_STREQ(longer, "");
    char none[8] = "abc";
    EXPECT_EQ(str_drop_right(none, 0), 0);
    EXPECT_STREQ(none, "abc");
    char left[8] = "abcdef";
    EXPECT_EQ(str_drop_left(left, 2), 2);
    EXPECT_STREQ(left, "cdef");
    EXPECT_EQ(str_drop_left(left, 50), 4);
    EXPECT_STREQ(left, "");
}

TEST(StrEdit, MoveShiftAndQueries) {
    char buf[16] = "..hello";
    EXPECT_EQ(str_move(buf + 2, buf + 2), 0);
    EXPECT_STREQ(buf + 2, "hello");
    // Overlapping moves in both directions.
    EXPECT_EQ(str_move(buf, buf + 2), -2);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(str_move(buf + 3, buf), 3);
    EXPECT_STREQ(buf + 3, "hello");

    char text[16] = "..abc";
    EXPECT_EQ(str_shift(text + 2, 0), nullptr);
    EXPECT_STREQ(text, "..abc");
    EXPECT_EQ(str_shift(text + 2, 2), text);
    EXPECT_STREQ(text, "abc");

    EXPECT_EQ(str_is_empty(""), 1);
    EXPECT_EQ(str_is_empty("a"), 0);
    EXPECT_EQ(str_index_ok("abc", -1), 0);
    EXPECT_EQ(str_index_ok("abc", 2), 1);
    EXPECT_EQ(str_index_ok("abc", 3), 0);
}

TEST(IdentStart, LowByteAsSignedCharacter) {
    EXPECT_EQ(is_ident_start('_'), 1);
    EXPECT_EQ(is_ident_start('7'), 0);
    EXPECT_EQ(is_ident_start('z'), 1);
    EXPECT_EQ(is_ident_start('Q'), 1);
    EXPECT_EQ(is_ident_start(353), 1);  // low byte 'a'
    EXPECT_EQ(is_ident_start(0xE1), 0);
    EXPECT_EQ(is_ident_start('@'), 0);
}

TEST(Clock, NowAgreesWithTheSystemClock) {
    std::time_t before = std::time(nullptr);
    date_time* now = now_text(4);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(now, &now_record);
    EXPECT_EQ(std::strlen(now->text), 20U);
    EXPECT_EQ(now_last, &now_record);
    std::tm lo{};
    std::tm hi{};
    localtime_r(&before, &lo);
    localtime_r(&after, &hi);
    EXPECT_GE(now->year, lo.tm_year + 1900);
    EXPECT_LE(now->year, hi.tm_year + 1900);
    EXPECT_GE(now->hundredths, 0);
    EXPECT_LE(now->hundredths, 99);
    if (lo.tm_yday == hi.tm_yday) {
        EXPECT_EQ(now->month, lo.tm_mon + 1);
        EXPECT_EQ(now->day, lo.tm_mday);
        EXPECT_EQ(today_day_of_year(), lo.tm_yday + 1);
        date_time dt{};
        EXPECT_EQ(get_date_time(&dt), lo.tm_wday);
        EXPECT_EQ(get_date(&dt), lo.tm_mday);
        EXPECT_EQ(get_time(&dt), lo.tm_wday);
    }
    EXPECT_EQ(std::string(now_text_default()->text).find(" - "), 13U);
}

}  // namespace
