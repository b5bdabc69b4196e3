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
};

// Finds the default destination and asks its scheduler what it is, and
// the servers it forwards to, within 2 s in all for these questions. False
// when there is no print service or no such destination. Whatever it waits
// on, a signal may end the process meanwhile: nothing is queued yet.
bool host_printer_open(host_print_dest* dest);

// Makes the job and starts its one document in the given format. The job
// carries the user's lpoptions for the destination and each of defaults
// that they do not set. False when the job cannot be made; nothing is left
// queued then, unless the scheduler made the job as the run was stopped.
bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count);

// Hands bytes to the document; false when the scheduler did not take them.
bool host_printer_send(const char* bytes, std::size_t n);

// Closes the document; true when the scheduler took the whole job.
bool host_printer_finish();

// Takes the job back from the scheduler, whatever it holds of it, waiting
// on a silent one for half a second at most. Not for a signal handler: it
// talks to the scheduler.
void host_printer_cancel();

// Ends every wait on the job's connection at once, so that the call that
// waits fails and returns. Safe in a signal handler.
void host_printer_interrupt();
