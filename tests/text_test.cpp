/*
 * Checks the wording of dates, the calendar arithmetic, the clock's readers and the in-place
 * string edits against expected values. Most tests walk a table of rows and print the failing
 * row's input. For the formatting rows, make_dt builds a record, formatted turns it into a string
 * of its own, and blanks restores the spaces in the expected text. Calendar results are compared
 * with fixed dates and with a slow count of whole years. The clock test works on the shared
 * now_record, so it brackets its reading between two of the system's.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/date_clock.h"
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

// Nothing is range-checked, so tests can build month 0 or hour 25 on purpose. The values must fit
// int16_t, and text starts out all zeros.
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

// dt is a copy, and the formatter returns a pointer to that same copy. The text must therefore
// become a std::string here, before the parameter's life ends.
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
    // formatted depends on this: the caller's own record comes back, so ->text can be read
    // straight from the call.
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
        // The time is the last 11 characters of style 0, such as "~2:05:09pm~". Hour 0 reads as
        // 12am and 12 as 12pm; later hours lose 12 with no further wrap, so hour 25 gives 13pm.
        EXPECT_EQ(text.substr(text.size() - 11), blanks(c.time)) << "hour " << c.hour;
    }
}

TEST(FormatDateTime, YearsFrom2000AndIllegalFields) {
    const struct {
        const char* what;
        date_time dt;
        int style;
        const char* text;  // '~' is one blank
    } cases[] = {
        {"year 2000", make_dt(2000, 1, 5, 9, 30, 0, 0), 4, "~1/~5/~0~-~09:30:00~"},
        {"year 2000 by name", make_dt(2000, 1, 5, 9, 30, 0, 0), 0, "Wed~05-Jan-00~-~~9:30:00am~"},
        // Past 2038, where a 32-bit count of seconds ends: the calendar
        // goes on, 2100 not a leap year.
        {"year 2040", make_dt(2040, 5, 1, 12, 0, 0, 0), 4, "~5/~1/40~-~12:00:00~"},
        {"year 2040 by name", make_dt(2040, 5, 1, 12, 0, 0, 0), 1, "May~~1,~2040~-~12:00:00~"},
        {"2100 after February 28", make_dt(2100, 3, 1, 0, 0, 0, 0), 0, "Mon~01-Mar-00~-~12:00:00am~"},
        {"2100 in full", make_dt(2100, 3, 1, 0, 0, 0, 0), 12, "Monday,~~~~~March~~1,~2100~-~00:00:00~"},
        // The nine-place field does not cut "illegal month"; three letters do.
        {"month 0 in nine places", make_dt(1991, 0, 7, 14, 5, 9, 0), 2, "illegal~month~~7,~1991~-~14:05:09~"},
        {"month 0 in three letters", make_dt(1991, 0, 7, 14, 5, 9, 0), 1, "ill~~7,~1991~-~14:05:09~"},
        // A directory entry's second of 62 and month 15 print as they are.
        {"entry's limits", make_dt(2107, 15, 31, 31, 63, 62, 0), 4, "15/31/~7~-~31:63:62~"},
    };
    // The year is cut to two digits but padded by style: 2000 is "~0" in style 4 and "00" in style
    // 0. Out-of-range numbers are printed unchanged, while a month name falls back to "illegal
    // month".
    for (const auto& c : cases) EXPECT_EQ(formatted(c.dt, c.style), blanks(c.text)) << c.what;
}

TEST(FormatDateTime, TextNeverPassesTheRecord) {
    // Values far outside any calendar: the text is cut to 47 characters and
    // nothing past the record is touched.
    struct guarded {
        // text is the record's last member and guard needs no alignment, so no padding separates
        // them: seven 2-byte fields and 48 characters make 62 bytes, and guard starts at the 63rd.
        // A write even one byte past text changes a 'G'.
        date_time dt;
        char guard[16];
    } g{};
    std::memset(g.guard, 'G', sizeof g.guard);
    g.dt = make_dt(-32768, -32768, -32768, -32768, -32768, -32768, -32768);
    // Runs through all 31 styles and two beyond each end, where the fallback style applies.
    for (int style = -2; style <= 32; ++style) {
        format_date_time(&g.dt, static_cast<int16_t>(style));
        EXPECT_LE(std::strlen(g.dt.text), 47U) << "style " << style;
        // The guard is not refilled between styles, so the test stops at the first damaged byte
        // instead of blaming later styles for it.
        for (char c : g.guard) ASSERT_EQ(c, 'G');
    }
}

TEST(Calendar, LeapYears) {
    const struct {
        int year;
        int leap;
    } cases[] = {{1900, 0}, {1996, 1}, {2000, 1}, {2100, 0}};
    for (const auto& c : cases) EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
}

// A date as month, day, year, and what a calendar function gives for it.
struct calendar_case {
    int month;
    int day;
    int year;
    int result;
};

TEST(Calendar, DaysOfYear) {
    const calendar_case cases[] = {
        {3, 1, 1999, 60},  {3, 1, 2000, 61},   {12, 31, 2000, 366}, {1, 17, 2000, 17},
        {0, 17, 2000, 17}, {13, 5, 1999, 370}, {13, 5, 2000, 371},
        // Months past 13 add the whole year too, and read nothing beyond it.
        {15, 5, 2000, 371},
    };
    for (const calendar_case& c : cases) {
        // Days of the months before are added to the day: 1 March 2000 is 31 + 29 + 1 = 61. Month
        // 0 adds nothing, and month 13 adds the whole year, so day 5 gives 365 + 5 = 370 in 1999
        // and 371 in 2000.
        EXPECT_EQ(day_of_year(c.month, c.day, c.year), c.result) << c.month << "/" << c.day << "/" << c.year;
    }
}

TEST(Calendar, Weekdays) {
    const calendar_case cases[] = {
        {1, 1, 1980, 2}, {1, 1, 2000, 6}, {3, 7, 1991, 4}, {9, 15, 2069, 0}, {3, 1, 1979, 5},
        // Past 2069 the weekday stays true: 22 December 2026 is a Tuesday,
        // 1 January 2100 a Friday, 31 December 2107 a Saturday.
        {12, 22, 2026, 2}, {1, 1, 2100, 5}, {12, 31, 2107, 6},
    };
    for (const calendar_case& c : cases) {
        // Sunday is 0. Years before 1980 take no whole years off, so 1 March 1979 is counted from
        // weekday 2 like a date in 1980 itself: 2 + 60 - 1 = 61, and 61 % 7 = 5.
        EXPECT_EQ(day_of_week(c.month, c.day, c.year), c.result) << c.month << "/" << c.day << "/" << c.year;
    }
}

// The whole years counted one by one, as the weekday was first worked out.
int weekday_year_by_year(int month, int day, int year) {
    // The 2 is the weekday of 1 January 1980, a Tuesday. For 1 January 2000, twenty years with
    // five leap days add 7305, and 7307 % 7 = 6, a Saturday.
    int count = 2;
    for (int y = 1980; y < year; ++y) count += is_leap_year(static_cast<int16_t>(y)) ? 366 : 365;
    count += day_of_year(static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<int16_t>(year)) - 1;
    const int weekday = count % 7;
    // The remainder of a negative count is negative in C++, so 7 is added to keep the result
    // within 0 to 6: -4 becomes 3.
    return weekday < 0 ? weekday + 7 : weekday;
}

TEST(Calendar, WeekdaysOfEveryYearAsCountedYearByYear) {
    // 29 February is tried in common years too, and 0/0 and 15/40 lie outside any calendar; both
    // ways of counting must still agree.
    const int days[][2] = {{1, 1}, {2, 28}, {2, 29}, {3, 1}, {12, 31}, {0, 0}, {15, 40}};
    // Strides of 97 keep the slow count affordable; they land on 1959, after which each year up to
    // 2500 is visited. year is an int, so the last step past 32767 cannot wrap.
    for (int year = -32767; year <= 32767; year += year > 1900 && year < 2500 ? 1 : 97) {
        for (const auto& d : days) {
            ASSERT_EQ(day_of_week(static_cast<int16_t>(d[0]), static_cast<int16_t>(d[1]), static_cast<int16_t>(year)),
                      weekday_year_by_year(d[0], d[1], year))
                << d[0] << "/" << d[1] << "/" << year;
        }
    }
    // The strides end at 32764, so the largest year is checked on its own.
    EXPECT_EQ(day_of_week(12, 31, 32767), weekday_year_by_year(12, 31, 32767));
}

TEST(Calendar, Names) {
    const struct {
        int number;
        const char* name;
    } months[] = {{1, "January"}, {12, "December"}, {0, "illegal month"}, {13, "illegal month"}, {-1, "illegal month"}},
      days[] = {{0, "Sunday"}, {6, "Saturday"}, {7, "illegal day"}, {8, "illegal day"}, {-1, "illegal day"}};
    for (const auto& c : months) EXPECT_STREQ(month_name(c.number), c.name) << "month " << c.number;
    for (const auto& c : days) EXPECT_STREQ(day_name(c.number), c.name) << "day " << c.number;
}

TEST(Clock, NowAgreesWithTheSystemClock) {
    std::time_t before = std::time(nullptr);
    date_time* now = now_text(4);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(now, &now_record);
    // Style 4 has a fixed width: eight characters of date, " - ", eight of time and a closing
    // blank make 20.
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
    // Midnight may pass between the two readings, so the day's fields are compared only when both
    // fall on the same day. tm_mon and tm_yday count from 0, hence the added 1.
    if (lo.tm_yday == hi.tm_yday) {
        EXPECT_EQ(now->month, lo.tm_mon + 1);
        EXPECT_EQ(now->day, lo.tm_mday);
        EXPECT_EQ(today_day_of_year(), lo.tm_yday + 1);
        date_time dt{};
        // The return values differ: get_date gives the day of the month, while get_time and
        // get_date_time give the weekday.
        EXPECT_EQ(get_date_time(&dt), lo.tm_wday);
        EXPECT_EQ(get_date(&dt), lo.tm_mday);
        EXPECT_EQ(get_time(&dt), lo.tm_wday);
    }
    // Position 13 fits the layout of style 0: three letters of weekday, a blank and nine
    // characters of date come first.
    EXPECT_EQ(std::string(now_text_default()->text).find(" - "), 13U);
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
        // The result is the number of characters really removed: 99 from index 2 of "abcdef" takes
        // the 4 that are left. A position outside the string or a count below 1 changes nothing
        // and gives 0.
        EXPECT_EQ(str_delete(buf, static_cast<int16_t>(c.pos), static_cast<int16_t>(c.n)), c.result)
            << c.before << " " << c.pos << " " << c.n;
        EXPECT_STREQ(buf, c.after);
    }
}

TEST(StrEdit, DropFromEitherEnd) {
    const struct {
        const char* before;
        // Both drops share one signature, so a row can name the one it tests. Asking for more than
        // the string holds empties it and gives the old length.
        int16_t (*drop)(char*, int16_t);
        int n;
        int result;
        const char* after;
    } cases[] = {
        {"ABCDEFGH.KTQ", str_drop_right, 4, 4, "ABCDEFGH"},
        {"abc", str_drop_right, 3, 3, ""},
        {"abc", str_drop_right, 7, 3, ""},
        {"abc", str_drop_right, 0, 0, "abc"},
        {"abcdef", str_drop_left, 2, 2, "cdef"},
        {"cdef", str_drop_left, 50, 4, ""},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::strcpy(buf, c.before);
        EXPECT_EQ(c.drop(buf, static_cast<int16_t>(c.n)), c.result) << c.before << " " << c.n;
        EXPECT_STREQ(buf, c.after) << c.before << " " << c.n;
    }
}

TEST(StrEdit, MoveShiftAndQueries) {
    char buf[16] = "..hello";
    EXPECT_EQ(str_move(buf + 2, buf + 2), 0);
    EXPECT_STREQ(buf + 2, "hello");
    // Overlapping moves in both directions.
    EXPECT_EQ(str_move(buf, buf + 2), -2);
    EXPECT_STREQ(buf, "hello");
    // The copy starts inside its own source, so a plain forward copy would overwrite the last "lo"
    // before reading it. The text and its NUL end at index 8, within the 16 bytes.
    EXPECT_EQ(str_move(buf + 3, buf), 3);
    EXPECT_STREQ(buf + 3, "hello");

    char text[16] = "..abc";
    EXPECT_EQ(str_shift(text + 2, 0), nullptr);
    EXPECT_STREQ(text, "..abc");
    // The two dots in front are the room that the caller must provide for a shift of 2.
    EXPECT_EQ(str_shift(text + 2, 2), text);
    EXPECT_STREQ(text, "abc");

    EXPECT_EQ(str_is_empty(""), 1);
    EXPECT_EQ(str_is_empty("a"), 0);
    EXPECT_EQ(str_index_ok("abc", -1), 0);
    EXPECT_EQ(str_index_ok("abc", 2), 1);
    // Index 3 holds the NUL, which does not count as a character of the string.
    EXPECT_EQ(str_index_ok("abc", 3), 0);
}

TEST(CopyMax, CopiesAtMostNAndEndsWithNul) {
    const struct {
        const char* from;
        int n;
        std::string written;  // the buffer's first bytes, 'x' where it was left alone
    } cases[] = {
        {"Thursday", 3, std::string("Thu\0x", 5)},
        {"ab", 3, std::string("ab\0x", 4)},
        {"ab", -5, std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        char buf[8];
        std::memset(buf, 'x', sizeof buf);
        copy_max(buf, c.from, c.n);
        // The comparison goes by length because the expected bytes contain a NUL. The trailing 'x'
        // shows where writing stopped: "Thursday" cut to 3 takes four bytes with its NUL, "ab"
        // takes three, and a negative count writes the NUL alone.
        EXPECT_EQ(std::string(buf, c.written.size()), c.written) << c.from << " " << c.n;
    }
}

TEST(IdentStart, LowByteAsSignedCharacter) {
    const struct {
        int c;
        int starts;
    } cases[] = {
        {'_', 1}, {'7', 0}, {'z', 1}, {'Q', 1},
        {353, 1},  // low byte 'a'
        {0xE1, 0}, {'@', 0},
    };
    // 353 is 0x161, whose low byte 0x61 is 'a'. 0xE1 is negative as a signed character and so no
    // letter, and '@' is the code just before 'A'.
    for (const auto& c : cases) EXPECT_EQ(is_ident_start(c.c), c.starts) << c.c;
}

}  // namespace
