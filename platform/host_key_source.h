// The terminal's bytes in, key words out: the user's terminal read a key
// at a time, unechoed, and the ring of key words read and not yet taken.
// Ctrl-C comes as a signal; each one leaves a key word 0 in the ring and
// a break to be noticed, as Ctrl-Break does on a PC.
#pragma once
#include <cstddef>
#include <cstdint>

// What the decoder makes of the first bytes read from the terminal. One
// answer for every layer that reads keys: the decoder, the keyboard and
// this source say "a key", "no key" and "incomplete" alike.
enum class host_key_answer : uint8_t {
    key,         // a key press: its key word goes into the ring
    no_key,      // bytes no key press made (a report, a paste's end marker): taken whole and dropped
    incomplete,  // the start of something longer: nothing is taken, more bytes are waited for
};

// What the bytes after those taken still belong to: nothing (the next
// byte starts a key), a paste's text up to its end marker, a report string
// up to its terminator, or a control sequence up to its final byte. The
// source reads on to the end of it, so that none of it is left for keys or
// for the shell.
enum class host_key_run_on : uint8_t { nothing, paste, report_string, control_sequence };

// What a reply the terminal sent says of its modes: nothing (no such
// reply), or whether it marked pastes (mode 2004) when asked.
enum class host_key_reply : uint8_t { none, pastes_marked, pastes_not_marked };

struct host_key_read {
    host_key_answer answer = host_key_answer::incomplete;
    std::size_t length = 0;  // bytes taken; 0 while incomplete
    uint16_t word = 0;       // the key word of a key
    host_key_run_on run_on = host_key_run_on::nothing;
    host_key_reply reply = host_key_reply::none;  // of no key: what a reply says
};

// How the bytes a terminal sends become key words: the keyboard module
// knows the keys and hands its decoder to the key source with each
// request for a key. It reads the first unit of bytes[0..n), n >= 1, with
// within saying what those bytes still belong to (the run_on of the last
// unit). It answers incomplete only while more may come (at_end false);
// with at_end true it takes at least one byte.
using host_key_decoder = host_key_read (*)(const uint8_t* bytes, std::size_t n, bool at_end, host_key_run_on within);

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

// A pause's wait for a key begins, before its prompt is shown: the source
// is opened (the terminal's modes set, its stop and continue handled),
// and pastes are marked while it waits (the terminal's reply to the
// question what it had is read as the keys are).
void host_key_source_wait_begins();
// The pause's wait ended: a reply still to come is read for what is left
// of its time (keys that come meanwhile stay in the ring for the next
// pause), and the paste marking is put back as found.
void host_key_source_wait_ends(host_key_decoder decode);

// Whether a Ctrl-C came since the last call: true once for any number.
bool host_key_source_take_break();
