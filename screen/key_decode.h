// Turns the bytes a terminal sends for one key press into the key word a
// PC keyboard BIOS gives for that key under its enhanced functions: first
// the key event (screen/key_event.h), then its word (screen/key_map.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host_key_source.h"
#include "screen/key_event.h"
#include "screen/key_map.h"

// Decodes the first unit of bytes[0..n), n >= 1, as host_key_decoder
// says: a key with its word, no key, or incomplete (at_end false only).
host_key_read key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour,
                         host_key_run_on within = host_key_run_on::nothing);

// key_decode for the user's terminal, whose family its type names; the
// decoder the keyboard module gives the terminal's key source.
host_key_read key_decode_terminal(const uint8_t* bytes, std::size_t n, bool at_end, host_key_run_on within);
