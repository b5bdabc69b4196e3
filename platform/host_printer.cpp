#include "platform/host_printer.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// How long a wait on the scheduler lasts before it looks at the stop flag.
constexpr double stop_poll_seconds = 0.25;
// How long taking a job back may wait on a scheduler that does not answer.
constexpr double cancel_wait_seconds = 5.0;

struct printer_job {
    http_t* http = nullptr;  // the job's own connection, with its wait rule
    cups_dest_t* dest = nullptr;
    int job_id = 0;
    bool failed = false;     // some part did not reach the scheduler
    const volatile std::sig_atomic_t* stop = nullptr;
};

printer_job job;

// Called by the library each time a wait on the scheduler passes without
// news: go on waiting unless the run is being stopped.
int keep_waiting(http_t*, void*) { return job.stop == nullptr || *job.stop == 0 ? 1 : 0; }

int give_up(http_t*, void*) { return 0; }

http_t* connect_scheduler() {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
}

bool is_raw(const cups_dest_t* dest) {
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    return (model != nullptr && std::strcmp(model, "Local Raw Printer") == 0) ||
           cupsGetOption("raw", dest->num_options, dest->options) != nullptr;
}

// The options that lpoptions(1) keeps for the destination, the system's
// file first and the user's over it. The destination's own options mix
// these with the queue's defaults, which the list's options must override.
struct lpoptions {
    int count = 0;
    cups_option_t* options = nullptr;
};

void read_lpoptions(const std::string& path, const cups_dest_t* dest, lpoptions* out) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t name_at = line.find(' ');
        if (name_at == std::string::npos) continue;
        const std::string kind = line.substr(0, name_at);
        if (kind != "Dest" && kind != "Default" && kind != "dest" && kind != "default") continue;
        const std::size_t name_end = line.find(' ', name_at + 1);
        const std::string named = line.substr(name_at + 1, name_end - name_at - 1);
        std::string wanted = dest->name;
        if (dest->instance != nullptr) wanted += std::string("/") + dest->instance;
        if (named != wanted || name_end == std::string::npos) continue;
        out->count = cupsParseOptions(line.c_str() + name_end + 1, out->count, &out->options);
    }
}

lpoptions users_choices(const cups_dest_t* dest) {
    lpoptions choices;
    const char* server_root = std::getenv("CUPS_SERVERROOT");
    read_lpoptions(std::string(server_root != nullptr ? server_root : "/etc/cups") + "/lpoptions", dest, &choices);
    if (const char* home = std::getenv("HOME"); home != nullptr) {
        read_lpoptions(std::string(home) + "/.cups/lpoptions", dest, &choices);
    }
    return choices;
}

bool set_by(const lpoptions& choices, const host_print_option& o) {
    return cupsGetOption(o.name, choices.count, choices.options) != nullptr ||
           (o.also_named != nullptr && cupsGetOption(o.also_named, choices.count, choices.options) != nullptr);
}

void forget_job() {
    if (job.http != nullptr) httpClose(job.http);
    job.http = nullptr;
    job.job_id = 0;
}

}  // namespace

bool host_printer_open(bool* exact) {
    job.http = connect_scheduler();
    if (job.http == nullptr) return false;
    job.dest = cupsGetNamedDest(job.http, nullptr, nullptr);
    if (job.dest == nullptr) {
        forget_job();
        return false;
    }
    *exact = is_raw(job.dest);
    return true;
}

bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count,
                        const volatile std::sig_atomic_t* stop) {
    job.stop = stop;
    httpSetTimeout(job.http, stop_poll_seconds, keep_waiting, nullptr);

    // The user's lpoptions first, as lp sends them; then what they leave open.
    int num_options = 0;
    cups_option_t* options = nullptr;
    for (int i = 0; i < job.dest->num_options; ++i) {
        num_options = cupsAddOption(job.dest->options[i].name, job.dest->options[i].value, num_options, &options);
    }
    const lpoptions choices = users_choices(job.dest);
    for (std::size_t i = 0; i < count; ++i) {
        if (!set_by(choices, defaults[i])) {
            num_options = cupsAddOption(defaults[i].name, defaults[i].value, num_options, &options);
        }
    }
    cupsFreeOptions(choices.count, choices.options);
    job.job_id = cupsCreateJob(job.http, job.dest->name, "ktqprint", num_options, options);
    cupsFreeOptions(num_options, options);
    if (job.job_id > 0 &&
        cupsStartDocument(job.http, job.dest->name, job.job_id, "KTQ files", format, 1) == HTTP_STATUS_CONTINUE) {
        return true;
    }
    host_printer_cancel();
    return false;
}

bool host_printer_send(const char* bytes, std::size_t n) {
    if (cupsWriteRequestData(job.http, bytes, n) == HTTP_STATUS_CONTINUE) return true;
    job.failed = true;
    return false;
}

bool host_printer_finish() {
    const ipp_status_t status = cupsFinishDocument(job.http, job.dest->name);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) job.failed = true;
    httpClose(job.http);
    job.http = nullptr;
    return !job.failed;
}

void host_printer_cancel() {
    const int id = job.job_id;
    // Dropping the connection ends a document half sent; the job itself
    // is taken back over a fresh one.
    forget_job();
    if (id <= 0) return;
    http_t* http = connect_scheduler();
    if (http == nullptr) return;
    httpSetTimeout(http, cancel_wait_seconds, give_up, nullptr);
    cupsCancelJob2(http, job.dest->name, id, 0);
    httpClose(http);
}
