// The terminal key decoder over any byte stream, read as the key source
// reads it: every byte is taken, always forward, never past the end, and
// what a unit starts (a paste, a reply) is carried on to the next.
#include <cstdint>
#include <cstdlib>

#include "screen/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto flavour = static_cast<key_flavour>(data[0] % 3);
    const uint8_t* bytes = data + 1;
    std::size_t left = size - 1;
    host_key_run_on within = host_key_run_on::nothing;
    while (left > 0) {
        host_key_read read = key_decode(bytes, left, false, flavour, within);
        if (read.answer == host_key_answer::incomplete) {
            if (read.length != 0) std::abort();
            // What a pause in the typing makes of a start of a sequence.
            read = key_decode(bytes, left, true, flavour, within);
            if (read.answer == host_key_answer::incomplete) std::abort();
        }
        if (read.length == 0 || read.length > left) std::abort();
        if (read.answer == host_key_answer::no_key && read.word != 0) std::abort();
        within = read.run_on;
        bytes += read.length;
        left -= read.length;
    }
    return 0;
}
