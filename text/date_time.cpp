/*
 * Puts a date_time into words by a table of styles, each row giving a weekday prefix, its
 * separator, a date pattern and a time pattern. format_date_time hands the record to format_known,
 * which looks up the names, builds the parts in work buffers and joins them into the record's own
 * text field. A record without a date takes the same path through a sample record whose text is
 * then masked. The weekday rests on day_of_week, which counts days with the help of day_of_year
 * and the month table.
 */
#include "text/date_time.h"

#include <cstdio>
#include <cstring>

#include "text/str_edit.h"

namespace {

// The row is the result of is_leap_year, 0 or 1. Column 0 holds zero so that a month from 1 to 12
// is its own index.
constexpr int16_t month_days[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

constexpr int row_total(int row) {
    int total = 0;
    for (int m = 0; m < 13; ++m) total += month_days[row][m];
    return total;
}
static_assert(month_days[0][0] == 0 && month_days[1][0] == 0);
static_assert(row_total(0) == 365 && row_total(1) == 366);

// Entry 0 is the answer for a month outside 1 to 12.
constexpr const char* month_names[13] = {
    "illegal month", "January", "February", "March",     "April",   "May",     "June",
    "July",          "August",  "September", "October", "November", "December",
};

constexpr const char* day_names[8] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "illegal day",
};

enum class prefix_kind : uint8_t { none, short_name, whole_name };
enum class date_kind : uint8_t { dd_mmm_yy, mmm_d_yyyy, month_d_yyyy, m_d_yy, d_mmm_yy, d_mmm_yyyy };
enum class time_kind : uint8_t { twelve_hour, hundredths, plain };

struct style_row {
    prefix_kind prefix;
    const char* separator;
    date_kind date;
    time_kind time;
};

constexpr const char* sep_blank = " ";
constexpr const char* sep_comma = ", ";

using P = prefix_kind;
using D = date_kind;
using T = time_kind;

// The position in the table is the style number, so rows cannot be moved or inserted without
// changing what callers get. format_known checks its index against the last row, 30.
constexpr style_row styles[31] = {
    {P::short_name, sep_blank, D::dd_mmm_yy, T::twelve_hour},   // 0
    {P::none, nullptr, D::mmm_d_yyyy, T::plain},                // 1
    {P::none, nullptr, D::month_d_yyyy, T::plain},              // 2
    {P::none, nullptr, D::month_d_yyyy, T::hundredths},         // 3
    {P::none, nullptr, D::m_d_yy, T::plain},                    // 4
    {P::none, nullptr, D::m_d_yy, T::hundredths},               // 5
    {P::none, nullptr, D::d_mmm_yy, T::plain},                  // 6
    {P::none, nullptr, D::d_mmm_yy, T::hundredths},             // 7
    {P::none, nullptr, D::d_mmm_yyyy, T::plain},                // 8
    {P::none, nullptr, D::d_mmm_yyyy, T::hundredths},           // 9
    {P::whole_name, sep_blank, D::dd_mmm_yy, T::twelve_hour},   // 10
    {P::whole_name, sep_comma, D::mmm_d_yyyy, T::plain},        // 11
    {P::whole_name, sep_comma, D::month_d_yyyy, T::plain},      // 12
    {P::whole_name, sep_comma, D::month_d_yyyy, T::hundredths}, // 13
    {P::whole_name, sep_comma, D::m_d_yy, T::plain},            // 14
    {P::whole_name, sep_comma, D::m_d_yy, T::hundredths},       // 15
    {P::whole_name, sep_comma, D::d_mmm_yy, T::plain},          // 16
    {P::whole_name, sep_comma, D::d_mmm_yy, T::hundredths},     // 17
    {P::whole_name, sep_comma, D::d_mmm_yyyy, T::plain},        // 18
    {P::whole_name, sep_comma, D::d_mmm_yyyy, T::hundredths},   // 19
    {P::short_name, sep_blank, D::dd_mmm_yy, T::twelve_hour},   // 20
    {P::short_name, sep_blank, D::mmm_d_yyyy, T::plain},        // 21
    {P::short_name, sep_blank, D::month_d_yyyy, T::plain},      // 22
    {P::short_name, sep_blank, D::month_d_yyyy, T::hundredths}, // 23
    {P::short_name, sep_blank, D::m_d_yy, T::plain},            // 24
    {P::short_name, sep_blank, D::m_d_yy, T::hundredths},       // 25
    {P::short_name, sep_blank, D::d_mmm_yy, T::plain},          // 26
    {P::short_name, sep_blank, D::d_mmm_yy, T::hundredths},     // 27
    {P::short_name, sep_blank, D::d_mmm_yyyy, T::plain},        // 28
    {P::short_name, sep_blank, D::d_mmm_yyyy, T::hundredths},   // 29
    {P::short_name, sep_blank, D::dd_mmm_yy, T::twelve_hour},   // 30
};

// Styles 0, 20 and 30 are one and the same; the weekday styles always
// carry a separator, the plain ones never.
constexpr bool same_row(const style_row& a, const style_row& b) {
    // Separators are compared by address, not by text, so the rows have to share the sep_
    // constants for this to hold.
    return a.prefix == b.prefix && a.separator == b.separator && a.date == b.date && a.time == b.time;
}
constexpr bool separators_fit() {
    for (const style_row& row : styles) {
        // format_known appends the separator without a null test whenever a row has a prefix, so a
        // missing one has to be caught here.
        if ((row.prefix == P::none) != (row.separator == nullptr)) return false;
    }
    return true;
}
static_assert(same_row(styles[0], styles[20]) && same_row(styles[0], styles[30]));
static_assert(separators_fit());

// Room for the longest text any field values can give, before it is cut
// to what the record holds.
constexpr int work_size = 192;

// The precision .3 cuts a month name to three letters, and the width 9 fits the longest name,
// September. With 5 March 2024, dd_mmm_yy gives "05-Mar-24" and mmm_d_yyyy gives "Mar  5, 2024".
// An illegal month shows as "ill" in the short patterns.
void make_date_part(char* out, const date_time* dt, date_kind kind, const char* month) {
    // The remainder keeps the sign of the year: 2024 gives 24, -105 gives -5.
    const int year_2 = dt->year % 100;
    switch (kind) {
        case D::dd_mmm_yy:
            std::snprintf(out, work_size, "%02d-%.3s-%02d", dt->day, month, year_2);
            break;
        case D::mmm_d_yyyy:
            std::snprintf(out, work_size, "%.3s %2d, %4d", month, dt->day, dt->year);
            break;
        case D::month_d_yyyy:
            std::snprintf(out, work_size, "%9s %2d, %4d", month, dt->day, dt->year);
            break;
        case D::m_d_yy:
            std::snprintf(out, work_size, "%2d/%2d/%2d", dt->month, dt->day, year_2);
            break;
        case D::d_mmm_yy:
            std::snprintf(out, work_size, "%2d %.3s %2d", dt->day, month, year_2);
            break;
        case D::d_mmm_yyyy:
            std::snprintf(out, work_size, "%2d %.3s %4d", dt->day, month, dt->year);
            break;
    }
}

void make_time_part(char* out, const date_time* dt, time_kind kind) {
    switch (kind) {
        case T::twelve_hour: {
            // Works on a copy, because am or pm is chosen from the record's 24-hour value. Hour 0
            // becomes 12 am, 12 stays 12 pm, and 13 becomes 1 pm.
            int hour = dt->hour;
            if (hour > 12) {
                hour -= 12;
            } else if (hour == 0) {
                hour = 12;
            }
            std::snprintf(out, work_size, "%2d:%02d:%02d%s ", hour, dt->minute, dt->second,
                          dt->hour < 12 ? "am" : "pm");
            break;
        }
        case T::hundredths:
            std::snprintf(out, work_size, "%02d:%02d:%02d.%02d", dt->hour, dt->minute, dt->second,
                          dt->hundredths);
            break;
        case T::plain:
            std::snprintf(out, work_size, "%02d:%02d:%02d ", dt->hour, dt->minute, dt->second);
            break;
    }
}

date_time* format_known(date_time* dt, int16_t style) {
    const char* month = month_name(dt->month);
    const char* weekday = day_name(day_of_week(dt->month, dt->day, dt->year));

    // As an unsigned number a negative style is larger than 30, so one comparison catches both
    // ends. Style -1 becomes 65535 and, like 31, falls back to row 1.
    const uint16_t index = static_cast<uint16_t>(style);
    const style_row& row = styles[index <= 30 ? index : 1];

    char date_part[work_size];
    char time_part[work_size];
    make_date_part(date_part, dt, row.date, month);
    make_time_part(time_part, dt, row.time);

    // Each part is at most work_size - 1 characters and the prefix is a short weekday name, so
    // three work sizes hold the joined text and strcat stays inside.
    char whole[3 * work_size];
    whole[0] = '\0';
    if (row.prefix != P::none) {
        char prefix[work_size];
        if (row.prefix == P::short_name) {
            copy_max(prefix, weekday, 3);
        } else {
            copy_max(prefix, weekday, work_size - 1);
        }
        std::strcat(whole, prefix);
        std::strcat(whole, row.separator);
    }
    std::strcat(whole, date_part);
    std::strcat(whole, " - ");
    std::strcat(whole, time_part);

    // Only values far outside a calendar's ranges give more than the
    // record holds; such a text is cut.
    copy_max(dt->text, whole, date_text_size - 1);
    return dt;
}

}  // namespace

date_time* format_date_time(date_time* dt, int16_t style) {
    // The year alone decides; for an unknown date no other field of dt is read, and its time is
    // masked as well.
    if (dt->year != date_unknown) return format_known(dt, style);
    // A date of two-digit fields and October, in the style's own pattern,
    // with every letter and digit made a question mark: as wide as the
    // style's dates, and plainly none of them.
    date_time shape{2010, 10, 10, 10, 10, 10, 10, {}};
    format_known(&shape, style);
    for (char* c = shape.text; *c != '\0'; ++c) {
        if ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) *c = '?';
    }
    copy_max(dt->text, shape.text, date_text_size - 1);
    return dt;
}

// The result doubles as the row index of month_days, so it has to stay 0 or 1. 2000 and 2024 give
// 1, 1900 gives 0.
int16_t is_leap_year(int16_t year) {
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

// Adds the lengths of the months before this one to the day. For 1 March 2024 that is 31 + 29 + 1
// = 61. A month of 1 or less adds nothing, and the day is taken as it comes, without a range
// check.
int16_t day_of_year(int16_t month, int16_t day, int16_t year) {
    const int16_t* row = month_days[is_leap_year(year)];
    // Months past December add the whole year and read nothing beyond it.
    const int last = month - 1 < 12 ? month - 1 : 12;
    int total = day;
    for (int m = 1; m <= last; ++m) total += row[m];
    return static_cast<int16_t>(total);
}

// Leap years from year 1 to year y, y at least 1.
namespace {
// For 1979 this is 494 - 19 + 4 = 479.
int32_t leap_years_to(int32_t y) { return y / 4 - y / 100 + y / 400; }
}  // namespace

int16_t day_of_week(int16_t month, int16_t day, int16_t year) {
    // Counted from Tuesday 1 January 1980, wide enough to stay true past
    // 2069; the whole years since then in one step, as every listed file
    // asks. Years before 1980 count no whole years.
    int32_t count = 2;
    // Leap days are counted only up to the year before, since day_of_year brings in the leap day
    // of the year itself. For 1 March 2024 this adds 365 * 44 + 490 - 479 = 16071; with the
    // starting 2 and the 60 days since 1 January the count is 16133, whose remainder by 7 is 5, a
    // Friday.
    if (year > 1980) count += 365 * (year - 1980) + leap_years_to(year - 1) - leap_years_to(1979);
    count += day_of_year(month, day, year) - 1;
    const int32_t weekday = count % 7;
    // A day or month below its range can make the count negative, and the remainder then is
    // negative too. Adding 7 keeps the result within 0 to 6, so -1 becomes 6, Saturday.
    return static_cast<int16_t>(weekday < 0 ? weekday + 7 : weekday);
}

const char* month_name(int16_t month) {
    return (month >= 1 && month <= 12) ? month_names[month] : month_names[0];
}

// Index 7 is accepted but names the illegal day, the same answer as for an index out of range.
const char* day_name(int16_t weekday) {
    return (weekday >= 0 && weekday <= 7) ? day_names[weekday] : day_names[7];
}
