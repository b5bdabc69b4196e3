#include "core/find_file.h"

#include <cstring>
#include <ctime>

namespace {
// The running search; touched by nothing else while it is under way.
host_find_area find_area;
}  // namespace

int16_t find_file(const char* pattern, uint16_t attributes, char* name, date_time* stamp, int64_t* size,
                  uint16_t* attribute) {
    host_found found{};
    const int16_t result = pattern != nullptr ? host_find_first(&find_area, pattern, attributes, &found)
                                              : host_find_next(&find_area, &found);
    if (result != host_found_ok) return result;

    if (name != nullptr) std::memcpy(name, found.name, std::strlen(found.name) + 1);
    if (stamp != nullptr) {
        std::tm local{};
        if (localtime_r(&found.mtime, &local) == nullptr) local = std::tm{};
        stamp->year = static_cast<int16_t>(local.tm_year + 1900);
        stamp->month = static_cast<int16_t>(local.tm_mon + 1);
        stamp->day = static_cast<int16_t>(local.tm_mday);
        stamp->hour = static_cast<int16_t>(local.tm_hour);
        stamp->minute = static_cast<int16_t>(local.tm_min);
        stamp->second = static_cast<int16_t>(local.tm_sec);
        stamp->hundredths = 0;
    }
    if (size != nullptr) *size = found.size;
    if (attribute != nullptr) *attribute = found.attribute;
    return host_found_ok;
}
