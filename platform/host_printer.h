// The print service: the user's default destination, as lp(1) chooses it,
// what it is, and one job on it. This layer only reports what happened and
// what the scheduler says; what is sent, in which form, and what the user
// is told are the printer lister's.
#pragma once
#include <cstddef>

struct host_print_option {
    const char* name;
    const char* value;
    const char* also_named;  // another option that makes the same choice, or null
};

// The margins of a sheet, in the order of the options that set them.
enum host_margin { host_margin_left, host_margin_right, host_margin_top, host_margin_bottom, host_margin_count };
inline constexpr const char* host_margin_options[] = {"page-left", "page-right", "page-top", "page-bottom"};
static_assert(sizeof host_margin_options / sizeof host_margin_options[0] == host_margin_count);

// The destination as its scheduler describes it.
struct host_print_dest {
    // It takes the bytes as they are: a queue with no driver of its own on
    // a device, a text-only printer (it takes text and no picture), a queue
    // that forwards to such a printer, a class whose members all are such
    // printers; or the user's lpoptions mark it raw.
    bool exact = false;
    // The exact bytes reach, over IPP, a printer that takes no raw data (a
    // driverless printer behind a queue with no driver, or a class of
    // such), and that takes only the formats it names: they go as plain
    // text, not as the scheduler's raw data that a local backend or
    // another print server hands on as it is.
    bool exact_over_ipp = false;
    // False when a printer forwarded to takes neither text nor the bytes
    // (raster or PDF only, and no driver here): no list prints there.
    bool printable = true;
    // The sheet a job prints on, as the user's lpoptions or the queue's
    // default choose it, turned as the user turns it, in points; 0 when the
    // queue names no paper.
    double width = 0;
    double height = 0;
    // What the text filter leaves free on each side, in points: the margin
    // that the user's lpoptions or the queue's administrator set, else the
    // paper's own.
    double margin[host_margin_count] = {};
    bool margin_set[host_margin_count] = {};  // set by the user or the queue
    // The turn the queue's administrator gives its jobs where it turns the
    // sheet (IPP's 4 or 5) and the user's lpoptions choose none; else 0.
    int orientation = 0;
    // Lines at the top of each sheet that the text filter's own heading
    // takes, where the user asks for one; 0 without.
    int heading_lines = 0;
};

// What the scheduler said of the job it took.
struct host_print_accepted {
    char dest[128];  // the queue, as the scheduler names it
    int id;          // the job's number there: lp's request id is dest-id
    bool held;       // the job waits until it is released
    bool stopped;    // the queue's printer is stopped: the job waits until it is started
};

// What the user asks of one job on the command line, in lp's words.
struct host_print_request {
    const char* destination = nullptr;     // DEST or DEST/INSTANCE; null for lp's own choice
    int copies = 0;                        // 0: as the queue and the lpoptions say
    const char* const* options = nullptr;  // each as lp's -o takes it: "NAME=VALUE ..."
    std::size_t option_count = 0;
};

// Finds the destination (the one request names, else the default) and
// asks its scheduler what it is, and the servers it forwards to, within
// 2 s in all for these questions. False when there is no print service or
// no such destination. Whatever it waits on, a signal may end the process
// meanwhile: nothing is queued yet.
// request, added: the destination and options of the command line, which
// stand over the lpoptions (a DOS run had no command line to give them).
bool host_printer_open(const host_print_request& request, host_print_dest* dest);

// Makes the job and starts its one document in the given format. The job
// carries the command line's options, the user's lpoptions for the
// destination that these leave open, and each of defaults that neither
// sets. False when the job cannot be made; nothing is left
// queued then, unless the scheduler made the job as the run was stopped.
bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count);

// Hands bytes to the document; false when the scheduler did not take them.
bool host_printer_send(const char* bytes, std::size_t n);

// Closes the document; true when the scheduler took the whole job, and
// then what it said of it in *accepted.
bool host_printer_finish(host_print_accepted* accepted);

// What the print service said when a call above failed, in its own words
// as lp(1) shows them ("Destination \"x\" is not accepting jobs.",
// "Quota limit reached."); "" when it said nothing, or nothing failed.
const char* host_printer_reason();

// Takes the job back from the scheduler, whatever it holds of it, waiting
// on a silent one for half a second at most. Not for a signal handler: it
// talks to the scheduler.
void host_printer_cancel();

// Ends every wait on the job's connection at once, so that the call that
// waits fails and returns. Safe in a signal handler.
void host_printer_interrupt();
