#include "platform/host_printer.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>

namespace {

struct printer_job {
    std::FILE* stream = nullptr;     // what the lister writes to
    std::FILE* substitute = nullptr; // tests' stand-in for a job
    cups_dest_t* dest = nullptr;
    int job_id = 0;
    bool failed = false;             // some block did not reach the scheduler
    std::size_t held = 0;
    char block[host_printer_block];
};

printer_job printer;

void open_job() {
    printer.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (printer.dest != nullptr) {
        printer.job_id = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.dest->name, "ktqprint", 0, nullptr);
        if (printer.job_id > 0 &&
            cupsStartDocument(CUPS_HTTP_DEFAULT, printer.dest->name, printer.job_id, "KTQ files", CUPS_FORMAT_TEXT,
                              1) == HTTP_STATUS_CONTINUE) {
            return;
        }
        if (printer.job_id > 0) cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.dest->name, printer.job_id, 0);
    }
    std::fprintf(stderr, "Problem opening printer");
    std::exit(host_printer_open_failed);
}

void send_block(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (printer.substitute != nullptr) {
        if (std::fwrite(bytes, 1, n, printer.substitute) != n || std::ferror(printer.substitute) != 0) {
            printer.failed = true;
        }
        return;
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes, n) != HTTP_STATUS_CONTINUE) printer.failed = true;
}

ssize_t printer_write(void*, const char* bytes, std::size_t n) {
    if (printer.substitute == nullptr && printer.job_id <= 0) open_job();
    for (std::size_t i = 0; i < n;) {
        std::size_t room = sizeof printer.block - printer.held;
        std::size_t take = n - i < room ? n - i : room;
        std::memcpy(printer.block + printer.held, bytes + i, take);
        printer.held += take;
        i += take;
        if (printer.held == sizeof printer.block) {
            send_block(printer.block, printer.held);
            printer.held = 0;
        }
    }
    // A write that the scheduler refused is not the lister's concern; the
    // failure is reported when the job is finished.
    return static_cast<ssize_t>(n);
}

}  // namespace

std::FILE* host_printer() {
    if (printer.stream == nullptr) {
        cookie_io_functions_t io{};
        io.write = printer_write;
        printer.stream = fopencookie(nullptr, "w", io);
        if (printer.stream == nullptr) {
            std::fprintf(stderr, "Problem opening printer");
            std::exit(host_printer_open_failed);
        }
        // Each write reaches the job's own 512-byte block at once.
        std::setvbuf(printer.stream, nullptr, _IONBF, 0);
    }
    return printer.stream;
}

int host_printer_finish() {
    send_block(printer.block, printer.held);
    printer.held = 0;
    if (printer.substitute != nullptr) {
        if (std::fflush(printer.substitute) != 0) printer.failed = true;
        return printer.failed ? -1 : 0;
    }
    if (printer.job_id <= 0) return 0;
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.dest->name);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) printer.failed = true;
    printer.job_id = 0;
    return printer.failed ? -1 : 0;
}

void host_printer_use(std::FILE* f) { printer.substitute = f; }
