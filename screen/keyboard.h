// The keyboard: keys with the extended ones folded into one-byte codes,
// waiting keys, the shift state and the treatment of Ctrl-Break.
#pragma once
#include <cstdint>

#include "platform/host_keys.h"
#include "screen/key_decode.h"

int kb_getkey();
int kb_keyready();
uint16_t kb_getraw();
uint16_t kb_shiftstate();
int kb_setbreak(int mode);
int kb_enhanced();
void kb_skipdetect();

// A pause: shows its prompt through show_prompt, then waits until a key
// is pressed and takes it, whichever it is; a break typed meanwhile is
// acted on as the key operations act on it. Each time the terminal is
// given back after a stop the prompt is shown again, on the line where
// the user now looks.
void kb_wait_any_key(void (*show_prompt)());

// For tests: the module as at the start of a run, standing on the given
// services and reading the terminal's bytes through the given decoder
// (the terminal's and the keyboard's own unless a test puts its own in
// place).
void kb_restart(const host_key_services* host = &host_terminal_keys,
                host_key_decoder decode = key_decode_terminal);
