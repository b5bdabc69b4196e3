// The system clock's current date and time, read into a date_time record
// and put into words.
#pragma once
#include <cstdint>

#include "text/date_time.h"

// The clock's current reading, shared by the now operations.
extern date_time now_record;
extern date_time* now_last;

date_time* now_text(int16_t style);
date_time* now_text_default();
int16_t today_day_of_year();

int16_t get_date(date_time* dt);
int16_t get_time(date_time* dt);
int16_t get_date_time(date_time* dt);
