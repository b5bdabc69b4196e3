// The second step for a key press: the key word that a PC keyboard BIOS
// gives for a key event under its enhanced functions, scan code in the high
// byte, character code in the low byte.
#pragma once
#include <cstdint>

#include "screen/key_event.h"

// The key word of a sequence or character that has no PC key; kb_getkey
// reads it as 0.
inline constexpr uint16_t key_unknown = 0xFF00;

// The key word of a key event (key_unknown for any other answer).
uint16_t key_word(const key_event& event);
