#include "printer/print_list.h"

#include <algorithm>
#include <cstdio>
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
    char block[print_block];
};

print_stream printer;
volatile std::sig_atomic_t caught_signal = 0;

// Only notes the signal: the job is taken back where the lister can talk
// to the scheduler, at the next block or at the end.
void note_signal(int sig) { caught_signal = sig; }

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

// The job and the stream the lister writes to, and the charset the queue
// reads: none, the exact bytes, for a raw queue; UTF-8 for a text filter.
const text_charset* open_printer(const print_sink& sink) {
    for (int sig : stopping_signals) host_catch_signal(sig, note_signal);
    bool exact = false;
    const bool ready = sink.open(&exact) && sink.start(exact ? print_exact_format : print_text_format,
                                                       print_page_options, std::size(print_page_options),
                                                       &caught_signal);
    printer = print_stream{};
    if (ready) printer.sink = &sink;
    // A signal while the job was being made ends the run by that signal.
    stop_if_signalled();
    if (!ready) fail(exit_no_printer, "Problem opening printer");
    cookie_io_functions_t io{};
    io.write = stream_write;
    printer.out = fopencookie(nullptr, "w", io);
    if (printer.out == nullptr) {
        sink.cancel();
        fail(exit_no_printer, "Problem opening printer");
    }
    // Each write reaches the job's own block at once.
    std::setvbuf(printer.out, nullptr, _IONBF, 0);
    return exact ? nullptr : &text_utf8;
}

}  // namespace

void print_list(const char* dir_text, const print_sink& sink) {
    const text_charset* charset = open_printer(sink);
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
    if (!printer.sink->finish()) printer.failed = true;
    stop_if_signalled();
    const bool delivered = !printer.failed;
    printer = print_stream{};
    return delivered;
}
