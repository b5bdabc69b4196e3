// Turns the bytes a terminal sends for one key press into the key word a
// PC keyboard BIOS gives for that key under its enhanced functions: first
// the key event (screen/key_event.h), then its word (screen/key_map.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host_key_source.h"
#include "screen/key_event.h"
#include "screen/key_map.h"

// What key_decode gives while the bytes may be the start of a longer
// sequence and more may come: nothing is taken yet.
inline constexpr std::size_t key_decode_incomplete = host_key_incomplete;

// Decodes the first key of bytes[0..n), n >= 1. Gives how many bytes it
// takes and sets *key, or key_decode_incomplete (at_end false only); with
// at_end true it always takes at least one byte. Bytes that no key press
// made set *key to key_decode_no_press.
inline constexpr uint16_t key_decode_no_press = host_key_no_press;
static_assert(key_decode_no_press != key_unknown);
std::size_t key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour, uint16_t* key);

// key_decode for the user's terminal, whose family its type names; the
// decoder the keyboard module gives the terminal's key source.
std::size_t key_decode_terminal(const uint8_t* bytes, std::size_t n, bool at_end, uint16_t* key);
