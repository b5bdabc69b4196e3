#include "screen/key_decode.h"

#include "platform/host_terminal.h"

std::size_t key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour, uint16_t* key) {
    const key_event event = key_read_event(bytes, n, at_end, flavour);
    if (event.key == key_incomplete) return key_decode_incomplete;
    *key = event.key == key_no_press ? key_decode_no_press : key_word(event);
    return event.length;
}

std::size_t key_decode_terminal(const uint8_t* bytes, std::size_t n, bool at_end, uint16_t* key) {
    // Asked each time (a look at TERM): a remembered answer would need a
    // guard against two first callers, and with it the exception machinery.
    return key_decode(bytes, n, at_end, key_flavour_for(host_terminal_type()), key);
}
