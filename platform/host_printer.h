// The print service: the user's default destination, as lp(1) chooses it,
// and one job on it. This layer only reports what happened; what is sent,
// in which form, and what the user is told are the printer lister's.
#pragma once
#include <csignal>
#include <cstddef>

struct host_print_option {
    const char* name;
    const char* value;
    const char* also_named;  // another option that makes the same choice, or null
};

// Finds the default destination and says whether it takes the bytes as
// they are: a queue with no driver ("Local Raw Printer"), or one the
// user's lpoptions mark raw. False when there is no print service or no
// destination.
bool host_printer_open(bool* exact);

// Makes the job and starts its one document in the given format. The job
// carries the destination's own options (the user's lpoptions) and each
// of defaults that they do not set. While *stop is 0 a silent scheduler
// is waited for; once it is not, every wait gives up. False when the job
// cannot be made; nothing is left queued then.
bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count,
                        const volatile std::sig_atomic_t* stop);

// Hands bytes to the document; false when the scheduler did not take them.
bool host_printer_send(const char* bytes, std::size_t n);

// Closes the document; true when the scheduler took the whole job.
bool host_printer_finish();

// Takes the job back from the scheduler, whatever it holds of it. Not for
// a signal handler: it talks to the scheduler.
void host_printer_cancel();
