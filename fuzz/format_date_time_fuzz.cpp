// format_date_time over any field values and styles: the text always ends
// within its 48 bytes and nothing else of the record is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int16_t values[8] = {};
    std::memcpy(values, data, size < sizeof values ? size : sizeof values);

    struct guarded {
        date_time dt;
        unsigned char after[32];
    } g;
    std::memset(&g, 0xA5, sizeof g);
    g.dt.year = values[0];
    g.dt.month = values[1];
    g.dt.day = values[2];
    g.dt.hour = values[3];
    g.dt.minute = values[4];
    g.dt.second = values[5];
    g.dt.hundredths = values[6];
    const guarded before = g;

    if (format_date_time(&g.dt, values[7]) != &g.dt) std::abort();

    const std::size_t length = strnlen(g.dt.text, sizeof g.dt.text);
    if (length >= sizeof g.dt.text) std::abort();
    // Past the NUL the text is as it was; the numbers and what follows the
    // record are untouched.
    if (std::memcmp(g.dt.text + length + 1, before.dt.text + length + 1, sizeof g.dt.text - length - 1) != 0) {
        std::abort();
    }
    if (std::memcmp(&g.dt, &before.dt, offsetof(date_time, text)) != 0) std::abort();
    if (std::memcmp(g.after, before.after, sizeof g.after) != 0) std::abort();
    return 0;
}
