// Turns the bytes a terminal sends for one key press into the key word a
// PC keyboard BIOS gives for that key under its enhanced functions: scan
// code in the high byte, character code in the low byte.
#pragma once
#include <cstddef>
#include <cstdint>

// Terminal families whose function-key sequences disagree.
enum class key_flavour : uint8_t { xterm, rxvt, linux_console };

// The key word of a sequence or character that has no PC key; kb_getkey
// reads it as 0.
inline constexpr uint16_t key_unknown = 0xFF00;

// Decodes the first key of bytes[0..n), n >= 1. Gives how many bytes it
// takes and sets *key. Gives 0 while the bytes may be the start of a longer
// sequence and more may come (at_end false); with at_end true it always
// takes at least one byte.
std::size_t key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour, uint16_t* key);

// The flavour for a terminal type name such as "rxvt-unicode" or "linux".
key_flavour key_flavour_for(const char* term);
