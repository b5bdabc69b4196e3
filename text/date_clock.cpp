/*
 * Fills a date_time record from the host's time and date. The now functions all work on the single
 * shared now_record, format it in place and return its address, so each later call overwrites what
 * an earlier one gave.
 */
#include "text/date_clock.h"

#include "platform/host_clock.h"

date_time now_record{};
date_time* now_last = nullptr;

namespace {
void store_date(date_time* dt, const host_date& d) {
    dt->year = d.year;
    dt->month = d.month;
    dt->day = d.day;
}
void store_time(date_time* dt, const host_time& t) {
    dt->hour = t.hour;
    dt->minute = t.minute;
    dt->second = t.second;
    dt->hundredths = t.hundredths;
}
}  // namespace

date_time* now_text(int16_t style) {
    get_date_time(&now_record);
    format_date_time(&now_record, style);
    now_last = &now_record;
    return &now_record;
}

date_time* now_text_default() { return now_text(0); }

int16_t today_day_of_year() {
    now_text_default();
    return day_of_year(now_record.month, now_record.day, now_record.year);
}

int16_t get_date(date_time* dt) {
    store_date(dt, host_get_date());
    return dt->day;
}

int16_t get_time(date_time* dt) {
    store_time(dt, host_get_time());
    return host_get_date().weekday;
}

int16_t get_date_time(date_time* dt) {
    store_time(dt, host_get_time());
    const host_date d = host_get_date();
    // The record and the returned weekday come from one host_date, so they agree.
    store_date(dt, d);
    return d.weekday;
}
