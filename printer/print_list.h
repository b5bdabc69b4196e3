// The printed list: pages of 54 lines, each ended by a form feed, sent as
// one print job.
#pragma once
#include <cstddef>

#include "core/list_text.h"
#include "platform/host_printer.h"

inline constexpr int print_page_lines = 54;
inline constexpr int print_block = 512;

// Where the list goes: the print job, or a stand-in with the same calls.
// The lister hands it blocks of print_block bytes and the rest at the end.
struct print_sink {
    // request, added: the command line's destination and options.
    bool (*open)(const host_print_request& request, host_print_dest* dest);
    bool (*start)(const char* format, const host_print_option* options, std::size_t count);
    bool (*send)(const char* bytes, std::size_t n);
    bool (*finish)(host_print_accepted* accepted);
    void (*cancel)();
    void (*interrupt)();  // safe in a signal handler
    const char* (*reason)();  // what the print service said when a call failed, or ""
};

inline constexpr print_sink print_job = {host_printer_open,   host_printer_start,  host_printer_send,
                                         host_printer_finish, host_printer_cancel, host_printer_interrupt,
                                         host_printer_reason};

// What a queue with a text filter is sent: the list's characters in UTF-8.
inline constexpr const char* print_text_format = "text/plain;charset=utf-8";
// What a printer made for the list's bytes is sent: the bytes as they are.
inline constexpr const char* print_exact_format = "application/vnd.cups-raw";
// What a printer reached over IPP is sent: the same bytes, as plain text,
// the form such a printer takes them in.
inline constexpr const char* print_exact_ipp_format = "text/plain";
// Why a printer that takes neither form gets no job.
inline constexpr const char* print_unprintable = "the printer cannot print a text list";

// Options that keep each list page on one sheet whatever the queue's own
// defaults: in one column, upright, with no heading of the filter's own,
// half an inch free at the top and the bottom, and characters and lines
// no larger than 10 an inch and 6 an inch, smaller where the sheet needs.
inline constexpr host_print_option print_page_options[] = {
    {"lpi", "6", nullptr},
    {"cpi", "10", nullptr},
    {"prettyprint", "false", nullptr},
    {"page-top", "36", nullptr},
    {"page-bottom", "36", nullptr},
    {"orientation-requested", "3", "landscape"},
    {"columns", "1", nullptr},
};

// An entry line, in characters: the name, the size, the date and time,
// the description, a blank between each.
inline constexpr int print_line_columns =
    list_name_columns + 1 + list_size_columns + 1 + list_date_columns + 1 + list_desc_columns;
static_assert(print_line_columns == 71);
// The smallest characters and lines that stay legible: 20 an inch, 12 an
// inch (3.6 points a character, 6 points a line).
inline constexpr double print_most_cpi = 20;
inline constexpr double print_most_lpi = 12;

// Characters and lines an inch that fit a list page on the sheet: the
// options' own where they fit, else the fewest that do, in tenths; the
// legible limit where none does (fits false). A sheet of unknown size
// keeps the options' own.
struct print_fit {
    double cpi;
    double lpi;
    bool fits;
};
print_fit print_fit_sheet(const host_print_dest& dest);

// Sends the list to sink; a run that cannot reach a printer ends with
// "Problem opening printer", followed by ": " and the print service's
// reason where it gave one. Ctrl-C, SIGTERM or SIGHUP ends the run by the
// signal at once while the printer is looked for, and once the job is
// being made, takes the job back first.
// request, added: where the user sends the job and what it asks for.
void print_list(const char* dir_text, const host_print_request& request, const print_sink& sink);

// Hands the rest to the sink and closes the job: true when the whole list
// was delivered, or when nothing was printed. A job delivered is named on
// standard error as lp(1) names it ("request id is DEST-ID (1 file(s))"),
// followed by a line that says why it waits where it does: held, or on a
// stopped printer.
bool print_finish();

// What the print service said when print_finish found the list not
// delivered, in its own words as lp shows them ("Request Entity Too
// Large"); "" when it said nothing, or the list was delivered.
const char* print_refusal();
