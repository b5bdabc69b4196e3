#include "platform/host_print_job.h"

#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host_password.h"
#include "platform/host_printer.h"

hpj_job hpj_run_job;

namespace {

// How long taking a job back may wait on a scheduler that does not answer.
constexpr double cancel_wait_seconds = 0.5;
// How long a connection to our own scheduler may take to be made.
constexpr int connect_wait_ms = 30000;
// How long an answer the scheduler sent before it stopped taking a
// document may take to be read, once the link has failed.
constexpr int early_answer_wait_ms = 500;

// The job connection's socket, for a signal handler to end its waits: -1
// whenever the job's connection is gone.
volatile std::sig_atomic_t job_socket = -1;
// A signal handler ended the job's waits: the run takes the job back
// itself, by the signal's rule, before it ends.
volatile std::sig_atomic_t interrupted = 0;

http_t* connect_scheduler(int wait_ms) {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, wait_ms, nullptr);
}

int give_up(http_t*, void*) { return 0; }

void close_connection(hpj_job* job) {
    job_socket = -1;
    host_password_answer_for(nullptr);
    if (job->http != nullptr) httpClose(job->http);
    job->http = nullptr;
}

bool set_by(const hpj_job& j, const host_print_option& o) {
    return cupsGetOption(o.name, j.num_options, j.options) != nullptr ||
           (o.also_named != nullptr && cupsGetOption(o.also_named, j.num_options, j.options) != nullptr);
}

// What the job's connection proved to the scheduler ("Basic ...",
// "Local ..."), split into the scheme and its data; both "" when it
// proved nothing.
struct credentials {
    std::string scheme;
    std::string data;
};

credentials job_credentials(http_t* http) {
    const char* auth = http != nullptr ? httpGetAuthString(http) : nullptr;
    if (auth == nullptr || *auth == '\0') return {};
    const char* space = std::strchr(auth, ' ');
    if (space == nullptr) return {auth, ""};
    return {std::string(auth, static_cast<std::size_t>(space - auth)), space + 1};
}

// Takes the job back on a connection of its own that carries the job's
// credentials: the job's connection may be cut in the middle of a
// document, and a queue that wants a password to cancel a job must not be
// asked without one (nor the user asked again). Purged, a job the
// scheduler never had whole leaves nothing in its list.
void take_back(const std::string& name, int id, const credentials& proof, bool purge) {
    http_t* http = connect_scheduler(static_cast<int>(cancel_wait_seconds * 1000));
    if (http == nullptr) return;
    httpSetTimeout(http, cancel_wait_seconds, give_up, nullptr);
    if (!proof.scheme.empty()) httpSetAuthString(http, proof.scheme.c_str(), proof.data.c_str());
    cupsCancelJob2(http, name.c_str(), id, purge ? 1 : 0);
    httpClose(http);
}

void cancel_job(bool purge) {
    hpj_job& job = hpj_run_job;
    const int id = job.job_id;
    const credentials proof = job_credentials(job.http);
    hpj_forget(&job);
    if (id > 0) take_back(job.name, id, proof, purge);
}

// A scheduler that stops taking a document (one larger than a request may
// be) answers, then closes: a write meets the closed link before the
// library has read that answer, and the library then reads nothing more on
// the connection. The answer still waits in the socket: its status code,
// and only that, is taken from it (lp gives the same words for it).
void note_early_answer(hpj_job* job) {
    if (job->http == nullptr || !job->reason.empty()) return;
    const int fd = httpGetFd(job->http);
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, early_answer_wait_ms) <= 0) return;
    char head[32] = {};
    const ssize_t n = recv(fd, head, sizeof head - 1, MSG_PEEK | MSG_DONTWAIT);
    int code = 0;
    if (n > 0 && std::sscanf(head, "HTTP/%*d.%*d %3d", &code) == 1 && code >= HTTP_STATUS_BAD_REQUEST && code <= 599) {
        job->reason = httpStatus(static_cast<http_status_t>(code));
    }
}

}  // namespace

bool hpj_connect(hpj_job* job) {
    job->http = connect_scheduler(connect_wait_ms);
    if (job->http == nullptr) return false;
    job_socket = httpGetFd(job->http);
    // Only the job's own connection is answered with the user's password.
    host_password_answer_for(job->http);
    return true;
}

std::string hpj_printer_uri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    return uri;
}

void hpj_note_refusal(hpj_job* job) {
    if (!job->reason.empty()) return;
    // A scheduler's refusal in its words; where it said nothing (the link
    // went down, the answer never came), what the connection met.
    const int link_error = job->http != nullptr ? httpError(job->http) : 0;
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastErrorString() != nullptr) {
        job->reason = cupsLastErrorString();
    } else if (link_error != 0) {
        job->reason = std::strerror(link_error);
    }
}

void hpj_forget(hpj_job* job) {
    close_connection(job);
    job->job_id = 0;
}

bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count) {
    hpj_job& job = hpj_run_job;
    // The user's lpoptions first, as lp sends them; then what they leave open.
    int num_options = 0;
    cups_option_t* options = nullptr;
    for (int i = 0; i < job.num_options; ++i) {
        num_options = cupsAddOption(job.options[i].name, job.options[i].value, num_options, &options);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!set_by(job, defaults[i])) num_options = cupsAddOption(defaults[i].name, defaults[i].value, num_options, &options);
    }
    const std::string uri = hpj_printer_uri(job.name);
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "ktqprint");
    cupsEncodeOptions2(request, num_options, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, num_options, options, IPP_TAG_JOB);
    cupsFreeOptions(num_options, options);
    const std::string resource = "/printers/" + job.name;
    ipp_t* response = cupsDoRequest(job.http, request, resource.c_str());
    if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
        job.job_id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    }
    if (job.job_id <= 0) hpj_note_refusal(&job);
    ippDelete(response);
    if (job.job_id > 0) {
        if (cupsStartDocument(job.http, job.name.c_str(), job.job_id, "KTQ files", format, 1) == HTTP_STATUS_CONTINUE) {
            return true;
        }
        hpj_note_refusal(&job);
    }
    host_printer_cancel();
    return false;
}

bool host_printer_send(const char* bytes, std::size_t n) {
    hpj_job& job = hpj_run_job;
    // After a refusal the scheduler takes no more of the document.
    if (!job.failed && cupsWriteRequestData(job.http, bytes, n) == HTTP_STATUS_CONTINUE) return true;
    if (!job.failed) {
        note_early_answer(&job);
        hpj_note_refusal(&job);
    }
    job.failed = true;
    return false;
}

bool host_printer_finish(host_print_accepted* accepted) {
    hpj_job& job = hpj_run_job;
    // The document's end, and the scheduler's answer to it: what state the
    // job is left in (cupsFinishDocument's work, with the answer kept).
    ipp_t* response = job.failed ? nullptr : cupsGetResponse(job.http, ("/printers/" + job.name).c_str());
    if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (!job.failed && response == nullptr) note_early_answer(&job);
        job.failed = true;
        hpj_note_refusal(&job);
    }
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    *accepted = host_print_accepted{};
    std::snprintf(accepted->dest, sizeof accepted->dest, "%s", job.name.c_str());
    accepted->id = job.job_id;
    accepted->held = state != nullptr && ippGetInteger(state, 0) == IPP_JSTATE_HELD;
    accepted->stopped = job.stopped;
    ippDelete(response);
    // A document that failed half-way is no job to keep: the scheduler
    // would hold what it had of it. One a signal cut is the run's to take
    // back.
    if (job.failed) {
        if (interrupted == 0) cancel_job(true);
        return false;
    }
    close_connection(&job);
    return true;
}

const char* host_printer_reason() { return hpj_run_job.reason.c_str(); }

// Dropping the connection ends a document half sent; the job itself is
// taken back over a fresh one, with the job's credentials.
void host_printer_cancel() { cancel_job(false); }

void host_printer_interrupt() {
    interrupted = 1;
    const int fd = job_socket;
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}
