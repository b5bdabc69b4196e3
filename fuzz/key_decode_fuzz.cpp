// The terminal key decoder over any byte stream: every byte is taken,
// always forward, never past the end.
#include <cstdint>
#include <cstdlib>

#include "screen/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto flavour = static_cast<key_flavour>(data[0] % 3);
    const uint8_t* bytes = data + 1;
    std::size_t left = size - 1;
    while (left > 0) {
        uint16_t key = 0;
        std::size_t used = key_decode(bytes, left, false, flavour, &key);
        if (used == key_decode_incomplete) {
            // What a pause in the typing makes of a start of a sequence.
            used = key_decode(bytes, left, true, flavour, &key);
            if (used == key_decode_incomplete) std::abort();
        }
        if (used > left) std::abort();
        bytes += used;
        left -= used;
    }
    return 0;
}
