// The system clock in local time, read the way the DOS get-date and
// get-time services report it.
#pragma once
#include <cstdint>
#include <ctime>

struct host_date {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t weekday;  // 0 = Sunday
};

struct host_time {
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t hundredths;
};

host_date host_get_date();
host_time host_get_time();

// A moment as the local clock shows it, the year in full (the system's
// years run far beyond 16 bits).
struct host_local {
    long long year;
    int16_t month;  // 1 to 12
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
};

// A moment in seconds since 1970 as the local clock shows it. False when
// the system cannot convert it to local time. The seconds are 64 bits on
// every architecture, as the file system keeps them: a 32-bit time_t ends
// in 2038.
bool host_local_time(int64_t when, host_local* local);

// The monotonic clock in nanoseconds, the one the whole program measures
// by: how long a file took, how much of a deadline is left. A test puts a
// clock of its own here.
extern int64_t (*host_monotonic_ns)();
