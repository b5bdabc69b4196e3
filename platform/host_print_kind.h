// Why a list goes to a printer as its raw bytes or as text: what a
// destination takes, decided from its attributes and those of the printers
// and servers it forwards to. The decision is pure over a question
// callback; host_print_servers asks the real servers, a test a table.
// Only host_printer uses hpk_decide.
#pragma once
#include <cups/cups.h>

#include <cstddef>

#include "platform/host_printer_uri.h"

// The whole decision about a destination ends within this much wall time,
// however the servers asked answer; what is not known by then is text.
inline constexpr int hpk_decision_ms = 2000;
// How far a queue that forwards to another may lead before it is given up.
inline constexpr int hpk_most_forwards = 4;
// How many printers one decision may ask about, hops and class members
// together: a class of thousands is text, not thousands of questions.
inline constexpr int hpk_most_questions = 16;

struct hpk_verdict {
    bool exact = false;     // it takes the list's bytes as they are
    bool over_ipp = false;  // they reach an IPP printer that takes no raw data, only plain text
    bool printable = true;  // false: a printer forwarded to takes neither text nor the bytes
};

// How the decision asks about a printer. Server 0 is the local scheduler,
// whose answer the decision starts from.
struct hpk_question {
    void* data;
    // The attributes of the printer at the address parts name, uri being
    // that address as the parts write it again: a class's member asked of
    // server from, which named it; a forward (forward true) asked of the
    // server the address names, which from's answer gave. *answered says
    // which server answered, for the questions its answer leads to. Null
    // when it cannot, or may not, be asked.
    ipp_t* (*ask)(void* data, std::size_t from, const hpu_parts& printer, const char* uri, bool forward,
                  std::size_t* answered);
};

// What the queue that attrs (an answer of server 0) describe takes.
hpk_verdict hpk_judge(ipp_t* attrs, const hpk_question& question);

// The same for a queue of the local scheduler, asking the real servers,
// all within hpk_decision_ms: see host_print_dest.
hpk_verdict hpk_decide(ipp_t* attrs);
