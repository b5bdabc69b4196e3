/*
 * Runs one directory search at a time on a single static record: a non-null pattern starts it, a
 * null one continues it, so the first call must carry a pattern.
 */
#include "core/find_file.h"

namespace {
// The running search; touched by nothing else while it is under way.
host_find_area find_area;
}  // namespace

void find_stamp(int64_t when, date_time* stamp) {
    host_local local{};
    const bool converted = host_local_time(when, &local);
    // Tested before the cast to 16 bits below, so that a year out of range cannot wrap into a
    // believable one.
    if (!converted || local.year < -date_year_limit || local.year > date_year_limit) {
        *stamp = date_time{};
        stamp->year = date_unknown;
        return;
    }
    stamp->year = static_cast<int16_t>(local.year);
    stamp->month = local.month;
    stamp->day = local.day;
    stamp->hour = local.hour;
    stamp->minute = local.minute;
    stamp->second = local.second;
    stamp->hundredths = 0;
}

int16_t find_file(int dir, const char* pattern, uint16_t attributes, const char** name, date_time* stamp, int64_t* size,
                  uint16_t* attribute, find_contents* contents) {
    host_found found;
    // A next call ignores dir, attributes and the offset and length in contents.
    const int16_t result =
        pattern != nullptr
            ? host_find_first(&find_area, dir, pattern, attributes, contents != nullptr ? contents->offset : 0,
                              contents != nullptr ? contents->length : 0, &found)
            : host_find_next(&find_area, &found);
    if (result != host_found_ok) return result;

    if (contents != nullptr) {
        // An unreadable file still returns host_found_ok; got tells it, at -1, from an empty one,
        // at 0.
        contents->got = found.readable ? found.got : -1;
        contents->bytes = found.bytes;
    }
    if (name != nullptr) *name = found.name;
    if (stamp != nullptr) find_stamp(found.mtime, stamp);
    if (size != nullptr) *size = found.size;
    if (attribute != nullptr) *attribute = found.attribute;
    return host_found_ok;
}
