/*
 * Reads one key event and packs it into a key word; an incomplete sequence leaves *key untouched.
 */
#include "platform/key_decode.h"

std::size_t key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour, uint16_t* key) {
    const key_event event = key_read_event(bytes, n, at_end, flavour);
    if (event.key == key_incomplete) return key_decode_incomplete;
    *key = key_word(event);
    return event.length;
}
