#include "screen/keyboard.h"

#include <array>

#include "platform/host_terminal.h"
#include "screen/key_decode.h"

namespace {

constexpr int keymap_size = 141;  // scan codes 0x00 to 0x8C

struct keymap_run {
    uint8_t first_scan;
    std::array<uint8_t, 10> codes;
    int count;
};

// The extended keys that have a code, in runs of consecutive scan codes.
constexpr keymap_run keymap_runs[] = {
    {0x0F, {0x8F}, 1},                                                              // Shift+Tab
    {0x10, {0xD1, 0xD7, 0xC5, 0xD2, 0xD4, 0xD9, 0xD5, 0xC9, 0xCF, 0xD0}, 10},      // Alt+Q..P
    {0x1E, {0xC1, 0xD3, 0xC4, 0xC6, 0xC7, 0xC8, 0xCA, 0xCB, 0xCC}, 9},            // Alt+A..L
    {0x2C, {0xDA, 0xD8, 0xC3, 0xD6, 0xC2, 0xCE, 0xCD}, 7},                        // Alt+Z..M
    {0x3B, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89}, 10},      // F1..F10
    {0x47, {0x8A, 0x8D, 0x9A}, 3},                                                 // Home Up PgUp
    {0x4B, {0x8B}, 1},                                                              // Left
    {0x4D, {0x9B}, 1},                                                              // Right
    {0x4F, {0x8C, 0x8E, 0x9C, 0x9D, 0x9E}, 5},                                     // End Down PgDn Ins Del
    {0x54, {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99}, 10},      // Shift+F1..F10
    {0x5E, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}, 10},      // Ctrl+F1..F10
    {0x68, {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9}, 10},      // Alt+F1..F10
    {0x72, {0xAE, 0xAB, 0xBB, 0xAC, 0xBC, 0xAA}, 6},                               // Ctrl+PrtSc..Ctrl+Home
    {0x78, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9}, 9},            // Alt+1..9
    {0x81, {0xB0, 0xBD, 0xBE, 0xBA}, 4},                                           // Alt+0 - =, Ctrl+PgUp
    {0x85, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}, 8},                  // F11 F12 and forms
};

constexpr std::array<uint8_t, keymap_size> make_keymap() {
    std::array<uint8_t, keymap_size> map{};
    for (const keymap_run& run : keymap_runs) {
        for (int i = 0; i < run.count; ++i) map[run.first_scan + i] = run.codes[i];
    }
    return map;
}

constexpr std::array<uint8_t, keymap_size> kb_keymap = make_keymap();

constexpr int keymap_nonzero() {
    int n = 0;
    for (uint8_t code : kb_keymap) n += code != 0 ? 1 : 0;
    return n;
}
constexpr bool keymap_codes_distinct() {
    for (int a = 0; a < keymap_size; ++a) {
        for (int b = a + 1; b < keymap_size; ++b) {
            if (kb_keymap[a] != 0 && kb_keymap[a] == kb_keymap[b]) return false;
        }
    }
    return true;
}
static_assert(keymap_nonzero() == 104);
static_assert(keymap_codes_distinct());
static_assert(kb_keymap[0x3B] == 0x80 && kb_keymap[0x4B] == 0x8B && kb_keymap[0x10] == 0xD1);
static_assert(kb_keymap[0x0E] == 0 && kb_keymap[0x1C] == 0 && kb_keymap[0x4C] == 0 && kb_keymap[0x8C] == 0xF7);

constexpr uint8_t breakmode_unset = 0xFF;
constexpr uint8_t breakmode_query = 2;  // asks for the DOS checking state, sets nothing

void kb_init();
void kb_idle() {}

// The module's state for the whole run: the services it stands on and
// the decoder that turns the terminal's bytes into key words.
struct kb_state {
    uint8_t kb_fnready = bios_key_ready;
    uint8_t kb_fnshift = bios_shift_state;
    uint8_t kb_fnread = bios_read_key;
    void (*kb_idlehook)() = kb_init;
    uint8_t kb_breakmode = breakmode_unset;
    host_break_routine kb_oldbreak = nullptr;
    const host_key_services* kb_host = nullptr;
    host_key_decoder kb_decode = nullptr;
};

// The module as a run starts it, standing on host and reading the
// terminal's bytes through decode.
constexpr kb_state kb_start(const host_key_services* host, host_key_decoder decode) {
    return kb_state{.kb_host = host, .kb_decode = decode};
}

// Made by the compiler, so that no code runs before main to set it up.
constinit kb_state kb = kb_start(&host_terminal_keys, key_decode_terminal);

uint16_t kb_bios(uint8_t function, bool* waiting) { return kb.kb_host->bios_keyboard(function, kb.kb_decode, waiting); }

void kb_init() {
    kb.kb_idlehook = kb_idle;  // first, so that the detection never runs twice
    if (kb_enhanced() != 0) {
        kb.kb_fnready |= bios_enhanced;
        kb.kb_fnshift |= bios_enhanced;
        kb.kb_fnread |= bios_enhanced;
    }
}

void kb_breakpoll() {
    if (kb.kb_breakmode != 0) kb.kb_host->dos_input_status();
}

// Mode 0 carries on as if there had been no break; otherwise the break
// goes on to the routine that was in force before.
void kb_breakhandler() {
    if (kb.kb_breakmode != 0) kb.kb_oldbreak();
}

}  // namespace

int kb_getkey() {
    kb.kb_idlehook();
    const uint16_t w = kb_bios(kb.kb_fnread, nullptr);
    int result = 0;
    if (w != 0) {
        const uint8_t ch = bios_key_char(w);
        const uint8_t scan = bios_key_scan(w);
        if (ch == bios_grey_char || ch == bios_extended_char) {
            // Scan codes past the table have no code.
            result = scan < keymap_size ? kb_keymap[scan] : 0;
        } else {
            result = ch;
        }
    }
    kb_breakpoll();
    return result;
}

int kb_keyready() {
    kb.kb_idlehook();
    bool waiting = false;
    kb_bios(kb.kb_fnready, &waiting);
    const int result = waiting ? 1 : 0;
    if (kb.kb_fnready != bios_enhanced_key_ready) kb_breakpoll();
    return result;
}

uint16_t kb_getraw() {
    kb.kb_idlehook();
    const uint16_t w = kb_bios(kb.kb_fnread, nullptr);
    kb_breakpoll();
    return w;
}

uint16_t kb_shiftstate() {
    kb.kb_idlehook();
    return kb_bios(kb.kb_fnshift, nullptr);
}

int kb_setbreak(int mode) {
    const uint8_t m = static_cast<uint8_t>(mode);  // only the low 8 bits count
    if (m > breakmode_query) return -1;
    if (m == breakmode_query) return kb.kb_host->dos_get_break_check();
    if (kb.kb_breakmode == breakmode_unset) {
        kb.kb_oldbreak = kb.kb_host->dos_get_break_vector();
        kb.kb_host->dos_set_break_vector(kb_breakhandler);
    }
    kb.kb_host->dos_set_break_check(m);
    kb.kb_breakmode = m;
    return m;
}

int kb_enhanced() { return (kb.kb_host->bios_kbflags3() & bios_kbflags3_enhanced) != 0 ? 1 : 0; }

void kb_skipdetect() { kb.kb_idlehook = kb_idle; }

// A key test that follows one that found nothing sleeps in the key
// source until a key or a signal comes: a pause costs no processor time.
// The terminal is ready before the prompt shows, so that a stop or a
// continue at once after it finds its handlers in place and the prompt's
// line to end.
void kb_wait_any_key(void (*show_prompt)()) {
    kb.kb_host->pause_begins();
    unsigned returns = host_terminal_returns();
    show_prompt();
    while (kb_keyready() == 0) {
        if (host_terminal_returns() != returns) {
            returns = host_terminal_returns();
            show_prompt();
        }
    }
    kb_getkey();  // any key ends the pause; which one is not kept
    kb.kb_host->pause_ends(kb.kb_decode);
}

void kb_restart(const host_key_services* host, host_key_decoder decode) { kb = kb_start(host, decode); }
