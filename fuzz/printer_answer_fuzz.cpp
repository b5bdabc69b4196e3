// Reading a print server's answer from any bytes, through the reader every
// answer goes through: it ends, takes no more than an answer may, and what
// it hands back is an answer whose attributes can be walked. An input whose
// first byte is odd goes on without end after its bytes, one more value of
// the attribute before at a time, as an answer that never ends would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/host_print_question.h"

namespace {

struct byte_source {
    const uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::size_t taken;  // what the reader was given in all
    bool endless;
};

// One more value of the attribute before: a keyword with no name.
constexpr char more_value[] = "\x44\x00\x00\x00\x04" "a4a4";

ssize_t read_bytes(void* source, ipp_uchar_t* buffer, std::size_t n) {
    auto* s = static_cast<byte_source*>(source);
    // The reader asks for no more than an answer may take.
    if (s->taken + n > hpq_most_answer_bytes) std::abort();
    if (s->at == s->size && s->endless) {
        // The stream goes on from where the last read left it.
        const std::size_t from = (s->taken - s->size) % (sizeof more_value - 1);
        const std::size_t take = std::min(n, sizeof more_value - 1 - from);
        std::memcpy(buffer, more_value + from, take);
        s->taken += take;
        return static_cast<ssize_t>(take);
    }
    // A few bytes at a time, as a slow server's answer comes.
    const std::size_t take = std::min(std::min(n, s->size - s->at), std::size_t{7});
    std::memcpy(buffer, s->data + s->at, take);
    s->at += take;
    s->taken += take;
    return static_cast<ssize_t>(take);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    byte_source source{data, size, 0, 0, size > 0 && (data[0] & 1) != 0};
    ipp_t* answer = hpq_read_answer(read_bytes, &source);
    if (source.taken > hpq_most_answer_bytes) std::abort();
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr; a = ippNextAttribute(answer)) {
        for (int i = 0; i < ippGetCount(a); ++i) (void)ippGetString(a, i, nullptr);
    }
    ippDelete(answer);
    return 0;
}
