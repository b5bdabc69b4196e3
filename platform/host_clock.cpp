/*
 * Turns the real-time clock, or a given count of seconds, into local calendar fields, and the
 * monotonic clock into one nanosecond count. Date and time each take a reading of their own, so
 * two calls around midnight may belong to different days.
 */
#include "platform/host_clock.h"

#include <ctime>

namespace {
struct clock_reading {
    std::tm local;
    long nanoseconds;
};

// Seconds and nanoseconds come from one clock call, so the fraction belongs to the second shown.
clock_reading read_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_reading r{};
    localtime_r(&now.tv_sec, &r.local);
    r.nanoseconds = now.tv_nsec;
    return r;
}

int64_t read_monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

int64_t (*host_monotonic_ns)() = read_monotonic_ns;

host_date host_get_date() {
    const clock_reading r = read_clock();
    // The month counts from 0 in tm: 124 and 0 become 2024 and 1.
    return host_date{static_cast<int16_t>(r.local.tm_year + 1900), static_cast<int16_t>(r.local.tm_mon + 1),
                     static_cast<int16_t>(r.local.tm_mday), static_cast<int16_t>(r.local.tm_wday)};
}

host_time host_get_time() {
    const clock_reading r = read_clock();
    // Hundredths are cut, not rounded: 999999999 ns gives 99, never 100.
    return host_time{static_cast<int16_t>(r.local.tm_hour), static_cast<int16_t>(r.local.tm_min),
                     static_cast<int16_t>(r.local.tm_sec), static_cast<int16_t>(r.nanoseconds / 10000000)};
}

// The clock and the file times past 2038 need the 64-bit time_t that
// every build asks for (_TIME_BITS=64 in CMakeLists.txt).
static_assert(sizeof(std::time_t) >= sizeof(int64_t), "a 32-bit time_t ends in 2038");

bool host_local_time(int64_t when, host_local* local) {
    const std::time_t seconds = when;
    std::tm t{};
    // A year too large for tm_year fails here, and *local stays untouched.
    if (localtime_r(&seconds, &t) == nullptr) return false;
    // tm_year counts from 1900 in an int.
    *local = host_local{static_cast<long long>(t.tm_year) + 1900, static_cast<int16_t>(t.tm_mon + 1),
                        static_cast<int16_t>(t.tm_mday),          static_cast<int16_t>(t.tm_hour),
                        static_cast<int16_t>(t.tm_min),           static_cast<int16_t>(t.tm_sec)};
    return true;
}
