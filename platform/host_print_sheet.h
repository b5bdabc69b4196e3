// The sheet a job prints on and the room the text filter leaves on it,
// worked out from the queue's attributes and the job's options alone, as
// the scheduler and the standard filters apply them: no question is asked
// here, so a table of attribute sets tests it without a scheduler.
#pragma once
#include <cups/cups.h>

#include "platform/host_printer.h"

// The lines the text filter's own heading takes at the top of each sheet
// when the user asks for it (prettyprint): the filter takes three lines'
// height off the page's top.
inline constexpr int hps_heading_lines = 3;

// Puts the sheet into dest: its width, height, margins, the
// administrator's turn and the heading's lines, from attrs (the queue's
// printer attributes) and the job's options (the lpoptions and the
// command line's); the rest of dest is left as it is.
void hps_find_sheet(ipp_t* attrs, int num_options, cups_option_t* options, host_print_dest* dest);
