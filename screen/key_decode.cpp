#include "screen/key_decode.h"

#include "platform/host_terminal.h"

host_key_read key_decode(const uint8_t* bytes, std::size_t n, bool at_end, key_flavour flavour,
                         host_key_run_on within) {
    const key_event event = key_read_event(bytes, n, at_end, flavour, within);
    host_key_read read{event.answer, event.length, 0, event.run_on, event.reply};
    if (event.answer == host_key_answer::key) read.word = key_word(event);
    return read;
}

host_key_read key_decode_terminal(const uint8_t* bytes, std::size_t n, bool at_end, host_key_run_on within) {
    // Asked each time (a look at TERM): a remembered answer would need a
    // guard against two first callers, and with it the exception machinery.
    return key_decode(bytes, n, at_end, key_flavour_for(host_terminal_type()), within);
}
