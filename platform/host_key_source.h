// The terminal's bytes in, key words out: the user's terminal read a key
// at a time, unechoed, and the ring of key words read and not yet taken.
// Ctrl-C comes as a signal; each one leaves a key word 0 in the ring and
// a break to be noticed, as Ctrl-Break does on a PC.
#pragma once
#include <cstddef>
#include <cstdint>

// How the bytes a terminal sends become key words: the keyboard module
// knows the keys and hands its decoder to the key source with each
// request for a key. It takes the first key of bytes[0..n), n >= 1, and
// gives the bytes it took, or host_key_incomplete while more may come
// (at_end false only). Bytes that no key press made (a mouse report, a
// paste marker) are taken with *key host_key_no_press, and no key is
// delivered for them.
using host_key_decoder = std::size_t (*)(const uint8_t* bytes, std::size_t n, bool at_end, uint16_t* key);
inline constexpr std::size_t host_key_incomplete = 0;
inline constexpr uint16_t host_key_no_press = 0xFFFF;  // no key word a BIOS gives

// Opens the controlling terminal for keys, once a run, and catches Ctrl-C.
void host_key_source_open();
// Whether the source was opened: until then Ctrl-C keeps its default.
bool host_key_source_opened();
// The terminal keys come from; -1 when there is none (none, or given up
// after a hang-up).
int host_key_source_fd();

// Takes the next key from the terminal into the ring, waiting up to
// timeout_ms (-1: for ever) when none waits; a key already waiting costs
// no system call.
void host_key_source_pump(int timeout_ms, host_key_decoder decode);
// The key word at the front of the ring, which stays; false when empty.
bool host_key_source_front(uint16_t* word);
// Removes the key word at the front of the ring.
void host_key_source_take();

// Whether a Ctrl-C came since the last call: true once for any number.
bool host_key_source_take_break();
