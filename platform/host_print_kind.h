// What a destination is, as far as the list's form goes: whether it takes
// the list's bytes as they are, and in which form a printer reached over
// IPP takes them. Asked of the local scheduler and of the servers its
// queues forward to, each question bounded in time, size and count. Only
// host_printer uses it.
#pragma once
#include <cups/cups.h>

// The whole decision about a destination ends within this much wall time,
// however the servers asked answer; what is not known by then is text.
inline constexpr int hpk_decision_ms = 2000;

struct hpk_verdict {
    bool exact = false;     // it takes the list's bytes as they are
    bool over_ipp = false;  // they reach an IPP printer that takes no raw data, only plain text
    bool printable = true;  // false: a printer forwarded to takes neither text nor the bytes
};

// What the queue that attrs describe on the local scheduler is: see
// host_print_dest.
hpk_verdict hpk_decide(ipp_t* attrs);
