// The printed list: pages of 54 lines, each ended by a form feed, sent as
// one print job.
#pragma once
#include <csignal>
#include <cstddef>

#include "platform/host_printer.h"

inline constexpr int print_page_lines = 54;
inline constexpr int print_block = 512;

// Where the list goes: the print job, or a stand-in with the same calls.
// The lister hands it blocks of print_block bytes and the rest at the end.
struct print_sink {
    bool (*open)(bool* exact);
    bool (*start)(const char* format, const host_print_option* defaults, std::size_t count,
                  const volatile std::sig_atomic_t* stop);
    bool (*send)(const char* bytes, std::size_t n);
    bool (*finish)();
    void (*cancel)();
};

inline constexpr print_sink print_job = {host_printer_open, host_printer_start, host_printer_send,
                                         host_printer_finish, host_printer_cancel};

// What a queue with a text filter is sent: the list's characters in UTF-8.
inline constexpr const char* print_text_format = "text/plain;charset=utf-8";
// What a raw queue is sent: the bytes as they are.
inline constexpr const char* print_exact_format = "application/vnd.cups-raw";

// Options that keep each list page on one sheet whatever the queue's own
// defaults: six lines an inch fit 54 lines on Letter and A4 within modest
// margins, in one column, upright, with no heading of the filter's own.
inline constexpr host_print_option print_page_options[] = {
    {"lpi", "6", nullptr},
    {"cpi", "10", nullptr},
    {"prettyprint", "false", nullptr},
    {"page-top", "36", nullptr},
    {"page-bottom", "36", nullptr},
    {"orientation-requested", "3", "landscape"},
    {"columns", "1", nullptr},
};

// Sends the list to sink; a run that cannot reach a printer ends with
// "Problem opening printer". Ctrl-C, SIGTERM or SIGHUP while the job is
// sent takes the job back and ends the run by the signal.
void print_list(const char* dir_text, const print_sink& sink);

// Hands the rest to the sink and closes the job: true when the whole list
// was delivered, or when nothing was printed.
bool print_finish();
