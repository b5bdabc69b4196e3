#include "printer/print_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/fail.h"
#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_signal.h"

namespace {

constexpr int form_feed = 12;
constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

struct print_stream {
    const print_sink* sink = nullptr;  // null until a job is under way
    std::FILE* out = nullptr;
    bool failed = false;               // some block did not reach the sink
    std::size_t held = 0;
    char block[print_block] = {};
};

constinit print_stream printer;
// What the print service said of the last list it did not take whole.
char refusal[512] = "";
host_signal_flag caught_signal = 0;
// The sink whose job is being made or sent: from then on a signal must
// let the job be taken back. Null while the printer is looked for.
const print_sink* volatile job_sink = nullptr;

// Before there is a job nothing needs undoing: the run ends at once, even
// in the middle of a wait on the scheduler. Once there is one, the signal
// is noted and the wait ended, and the job is taken back where the lister
// can talk to the scheduler, at the next block or at the end.
void note_signal(int sig) {
    caught_signal = sig;
    const print_sink* sink = job_sink;
    if (sink == nullptr) host_end_by_signal(sig);
    sink->interrupt();
}

void stop_if_signalled() {
    const int sig = caught_signal;
    if (sig == 0) return;
    if (printer.sink != nullptr) printer.sink->cancel();
    host_end_by_signal(sig);
}

void send_block(std::size_t n) {
    if (n != 0 && !printer.sink->send(printer.block, n)) printer.failed = true;
    stop_if_signalled();
}

ssize_t stream_write(void*, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const std::size_t take = std::min(n - i, sizeof printer.block - printer.held);
        std::memcpy(printer.block + printer.held, bytes + i, take);
        printer.held += take;
        i += take;
        if (printer.held == sizeof printer.block) {
            send_block(printer.held);
            printer.held = 0;
        }
    }
    // A block the scheduler refused is reported when the job is finished.
    return static_cast<ssize_t>(n);
}

// The fewest units an inch (characters or lines), in tenths and no fewer
// than least, that put need units into room points; 0 when it would take
// more than most. The text filter counts in single precision and drops a
// part unit, so a hair more than need must fit.
double fewest_per_inch(int need, double room, double least, double most) {
    if (room <= 0) return 0;
    const long most_tenths = std::lround(most * 10);
    long tenths = std::max(std::lround(least * 10), static_cast<long>(std::ceil(need * 720.0 / room)));
    while (tenths <= most_tenths && room / 72.0 * static_cast<double>(tenths) / 10.0 < need + 0.05) ++tenths;
    return tenths <= most_tenths ? static_cast<double>(tenths) / 10.0 : 0;
}

// The options of the job, with the characters and lines an inch that fit
// the sheet, and the queue's or the user's top and bottom margins left as
// they are.
struct job_options {
    host_print_option options[std::size(print_page_options)];
    std::size_t count = 0;
    char cpi[16];
    char lpi[16];
    char orientation[16];
};

void make_job_options(const host_print_dest& dest, job_options* out) {
    const print_fit fit = print_fit_sheet(dest);
    std::snprintf(out->cpi, sizeof out->cpi, "%g", fit.cpi);
    std::snprintf(out->lpi, sizeof out->lpi, "%g", fit.lpi);
    for (const host_print_option& o : print_page_options) {
        host_print_option chosen = o;
        if (std::strcmp(o.name, "cpi") == 0) chosen.value = out->cpi;
        if (std::strcmp(o.name, "lpi") == 0) chosen.value = out->lpi;
        // The administrator's turn of the sheet stands, as it is fitted.
        if (std::strcmp(o.name, "orientation-requested") == 0 && dest.orientation != 0) {
            std::snprintf(out->orientation, sizeof out->orientation, "%d", dest.orientation);
            chosen.value = out->orientation;
        }
        bool margin_kept = false;
        for (int k = 0; k < host_margin_count; ++k) {
            if (dest.margin_set[k] && std::strcmp(o.name, host_margin_options[k]) == 0) margin_kept = true;
        }
        if (!margin_kept) out->options[out->count++] = chosen;
    }
}

// The number one of the list's own options asks for.
double option_number(const char* name) {
    for (const host_print_option& o : print_page_options) {
        if (std::strcmp(o.name, name) == 0) return std::atof(o.value);
    }
    return 0;
}

// The job and the stream the lister writes to, and the charset the queue
// reads: none, the exact bytes, for a raw or text-only printer; UTF-8 for
// a text filter.
const text_charset* open_printer(const host_print_request& request, const print_sink& sink) {
    job_sink = nullptr;
    for (int sig : stopping_signals) host_catch_signal(sig, note_signal);
    host_print_dest dest;
    const bool found = sink.open(request, &dest);
    if (found && !dest.printable) fail(exit_no_printer, "Problem opening printer: %s", print_unprintable);
    job_options options;
    if (found) make_job_options(dest, &options);
    job_sink = &sink;
    const char* format = !dest.exact ? print_text_format : dest.exact_over_ipp ? print_exact_ipp_format : print_exact_format;
    const bool ready = found && sink.start(format, options.options, options.count);
    printer = print_stream{};
    if (ready) printer.sink = &sink;
    // A signal while the job was being made ends the run by that signal.
    stop_if_signalled();
    if (!ready) {
        const char* reason = sink.reason();
        if (*reason == '\0') fail(exit_no_printer, "Problem opening printer");
        fail(exit_no_printer, "Problem opening printer: %s", reason);
    }
    cookie_io_functions_t io{};
    io.write = stream_write;
    printer.out = fopencookie(nullptr, "w", io);
    if (printer.out == nullptr) {
        sink.cancel();
        fail(exit_no_printer, "Problem opening printer");
    }
    // Each write reaches the job's own block at once.
    std::setvbuf(printer.out, nullptr, _IONBF, 0);
    return dest.exact ? nullptr : &text_utf8;
}

}  // namespace

print_fit print_fit_sheet(const host_print_dest& dest) {
    const print_fit own = {option_number("cpi"), option_number("lpi"), true};
    if (dest.width <= 0 || dest.height <= 0) return own;
    double free[host_margin_count];
    for (int k = 0; k < host_margin_count; ++k) {
        free[k] = dest.margin_set[k] || k == host_margin_left || k == host_margin_right
                      ? dest.margin[k]
                      : option_number(host_margin_options[k]);
    }
    // One column and one line to spare: the filter starts a new line, or a
    // new sheet, as soon as one is full, before the line end or the form
    // feed that ends it would have; and the lines of the filter's own
    // heading where the user asks for it.
    const double cpi = fewest_per_inch(print_line_columns + 1,
                                       dest.width - free[host_margin_left] - free[host_margin_right], own.cpi,
                                       print_most_cpi);
    const double lpi = fewest_per_inch(print_page_lines + 1 + dest.heading_lines,
                                       dest.height - free[host_margin_top] - free[host_margin_bottom], own.lpi,
                                       print_most_lpi);
    return {cpi > 0 ? cpi : print_most_cpi, lpi > 0 ? lpi : print_most_lpi, cpi > 0 && lpi > 0};
}

void print_list(const char* dir_text, const host_print_request& request, const print_sink& sink) {
    const text_charset* charset = open_printer(request, sink);
    std::FILE* out = printer.out;
    int16_t index = 0;
    int16_t lines = 0;

    list_write_header(out, dir_text, charset);
    std::fprintf(stderr, "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
    lines = 1;  // the header

    for (;;) {
        const file_entry* entry = entry_table[index];
        list_write_entry(out, entry, charset);
        std::fprintf(out, "\r");
        if (++lines == print_page_lines) {
            lines = 0;
            std::fprintf(out, "%c", form_feed);
        }
        ++index;
        if (entry->next == nullptr) break;
    }

    list_write_summary(out, index, dir_text, charset);
    std::fprintf(out, "%c", form_feed);
}

bool print_finish() {
    if (printer.sink == nullptr) return true;
    send_block(printer.held);
    printer.held = 0;
    std::fclose(printer.out);
    host_print_accepted accepted{};
    if (!printer.sink->finish(&accepted)) printer.failed = true;
    stop_if_signalled();
    const bool delivered = !printer.failed;
    std::snprintf(refusal, sizeof refusal, "%s", delivered ? "" : printer.sink->reason());
    // Where the job went and whether it waits, so that the user can find,
    // cancel or expect it.
    if (delivered) {
        std::fprintf(stderr, "request id is %s-%d (1 file(s))\n", accepted.dest, accepted.id);
        if (accepted.held) std::fprintf(stderr, "The job is held: it waits until it is released\n");
        if (accepted.stopped) std::fprintf(stderr, "The printer is stopped: the job waits until it is started\n");
    }
    printer = print_stream{};
    return delivered;
}

const char* print_refusal() { return refusal; }
