// Date and time into words: 31 styles, the calendar and the month and
// weekday names. The clock's readers are in date_clock.h.
#pragma once
#include <cstdint>

inline constexpr int date_text_size = 48;
// The years a stamp's year field holds, either side of 0.
inline constexpr int date_year_limit = 32767;
// The year of a stamp that holds no date: a last change beyond
// date_year_limit, or one the system could not put into local time. Every
// style shows it in the width of a date, with question marks for its
// letters and digits.
inline constexpr int16_t date_unknown = -date_year_limit - 1;

struct date_time {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t hundredths;
    char text[date_text_size];
};

date_time* format_date_time(date_time* dt, int16_t style);

int16_t is_leap_year(int16_t year);
int16_t day_of_year(int16_t month, int16_t day, int16_t year);
int16_t day_of_week(int16_t month, int16_t day, int16_t year);
const char* month_name(int16_t month);
const char* day_name(int16_t weekday);
