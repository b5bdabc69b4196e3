#include "platform/host_printer.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform/host_lpoptions.h"
#include "platform/host_print_kind.h"

namespace {

// How long taking a job back may wait on a scheduler that does not answer.
constexpr double cancel_wait_seconds = 0.5;
constexpr double points_per_hundredth_mm = 72.0 / 2540.0;

struct printer_job {
    http_t* http = nullptr;  // the job's own connection
    std::string name;        // the destination's queue
    std::string instance;    // its instance in lpoptions, or ""
    int num_options = 0;     // the user's lpoptions for it
    cups_option_t* options = nullptr;
    int job_id = 0;
    bool failed = false;     // some part did not reach the scheduler
};

printer_job job;
// The job connection's socket, for a signal handler to end its waits.
volatile std::sig_atomic_t job_socket = -1;

// What a queue's scheduler is asked about it: what it is, what it forwards
// to, its members, what it takes, its paper and its margins.
constexpr const char* asked_attributes[] = {
    "printer-type",      "device-uri",         "member-uris",        "document-format-supported",
    "media-supported",   "media-col-default",  "page-left-default",  "page-right-default",
    "page-top-default",  "page-bottom-default",
};
constexpr const char* queue_margin_defaults[] = {"page-left-default", "page-right-default", "page-top-default",
                                                 "page-bottom-default"};
static_assert(std::size(queue_margin_defaults) == host_margin_count);
constexpr const char* media_margins[] = {"media-left-margin", "media-right-margin", "media-top-margin",
                                         "media-bottom-margin"};
static_assert(std::size(media_margins) == host_margin_count);

// How long a connection to our own scheduler may take to be made.
constexpr int connect_wait_ms = 30000;

http_t* connect_scheduler(int wait_ms) {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, wait_ms, nullptr);
}

int give_up(http_t*, void*) { return 0; }

ipp_t* printer_attributes(http_t* http, const char* uri) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(asked_attributes)), nullptr, asked_attributes);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response != nullptr && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

// The paper the job prints on: the user's media or page size, else the
// queue's default, turned as the user turns it; then the margins that the
// user or the queue set, which the text filter reads on the turned sheet.
void find_sheet(ipp_t* attrs, const printer_job& j, host_print_dest* dest) {
    ipp_attribute_t* col = ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* media = col != nullptr ? ippGetCollection(col, 0) : nullptr;
    ipp_t* size = media != nullptr ? ippGetCollection(ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION), 0)
                                   : nullptr;
    if (size != nullptr) {
        dest->width = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0) * points_per_hundredth_mm;
        dest->height = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0) * points_per_hundredth_mm;
    }
    for (int k = 0; k < host_margin_count && media != nullptr; ++k) {
        ipp_attribute_t* m = ippFindAttribute(media, media_margins[k], IPP_TAG_INTEGER);
        if (m != nullptr) dest->margin[k] = ippGetInteger(m, 0) * points_per_hundredth_mm;
    }
    for (const char* option : {"media", "PageSize"}) {
        const char* value = cupsGetOption(option, j.num_options, j.options);
        if (value == nullptr) continue;
        // A media choice may also name a tray or a type: "A5,Tray1".
        const std::string first(value, std::strcspn(value, ","));
        const pwg_media_t* p = pwgMediaForPWG(first.c_str());
        if (p == nullptr) p = pwgMediaForPPD(first.c_str());
        if (p == nullptr) p = pwgMediaForLegacy(first.c_str());
        if (p == nullptr) continue;
        dest->width = p->width * points_per_hundredth_mm;
        dest->height = p->length * points_per_hundredth_mm;
        break;
    }
    const char* orientation = cupsGetOption("orientation-requested", j.num_options, j.options);
    const bool turned = cupsGetOption("landscape", j.num_options, j.options) != nullptr ||
                        (orientation != nullptr && (std::atoi(orientation) == 4 || std::atoi(orientation) == 5));
    if (turned) {
        std::swap(dest->width, dest->height);
        std::swap(dest->margin[host_margin_left], dest->margin[host_margin_top]);
        std::swap(dest->margin[host_margin_right], dest->margin[host_margin_bottom]);
    }
    for (int k = 0; k < host_margin_count; ++k) {
        ipp_attribute_t* queue = ippFindAttribute(attrs, queue_margin_defaults[k], IPP_TAG_ZERO);
        const char* user = cupsGetOption(host_margin_options[k], j.num_options, j.options);
        char text[64] = "";
        if (queue != nullptr) ippAttributeString(queue, text, sizeof text);
        const char* chosen = user != nullptr ? user : queue != nullptr ? text : nullptr;
        if (chosen != nullptr) {
            dest->margin[k] = std::atof(chosen);
            dest->margin_set[k] = true;
        }
    }
}

std::string lpoptions_path(const char* dir_variable, const char* fallback, const char* file) {
    const char* dir = std::getenv(dir_variable);
    if (dir == nullptr) {
        if (fallback == nullptr) return "";
        dir = fallback;
    }
    return std::string(dir) + file;
}

// The destination as lp(1) chooses it: LPDEST, PRINTER, the user's
// lpoptions, the system's, the scheduler's default.
std::string chosen_destination(http_t* http, const std::string& user, const std::string& system) {
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const char* named = std::getenv(variable);
        // PRINTER=lp is the name of the old default, not of a queue.
        if (named != nullptr && *named != '\0' && std::strcmp(named, "lp") != 0) return named;
    }
    for (const std::string* text : {&user, &system}) {
        const std::string named = lpo_default(*text);
        if (!named.empty()) return named;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    const char* wanted = "printer-name";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    const char* name = ippGetString(ippFindAttribute(response, "printer-name", IPP_TAG_NAME), 0, nullptr);
    std::string named = name != nullptr ? name : "";
    ippDelete(response);
    return named;
}

std::string printer_uri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    return uri;
}

bool set_by(const printer_job& j, const host_print_option& o) {
    return cupsGetOption(o.name, j.num_options, j.options) != nullptr ||
           (o.also_named != nullptr && cupsGetOption(o.also_named, j.num_options, j.options) != nullptr);
}

// The socket is -1 whenever the job's connection is gone: a signal
// handler may look at it at any time.
void close_job_connection() {
    job_socket = -1;
    if (job.http != nullptr) httpClose(job.http);
    job.http = nullptr;
}

void forget_job() {
    close_job_connection();
    job.job_id = 0;
}

}  // namespace

bool host_printer_open(host_print_dest* dest) {
    job.http = connect_scheduler(connect_wait_ms);
    if (job.http == nullptr) return false;
    job_socket = httpGetFd(job.http);
    const std::string system = lpo_read(lpoptions_path("CUPS_SERVERROOT", "/etc/cups", "/lpoptions").c_str());
    const std::string user = lpo_read(lpoptions_path("HOME", nullptr, "/.cups/lpoptions").c_str());
    std::string chosen = chosen_destination(job.http, user, system);
    const std::size_t slash = chosen.find('/');
    job.name = chosen.substr(0, slash);
    job.instance = slash == std::string::npos ? "" : chosen.substr(slash + 1);
    ipp_t* attrs = job.name.empty() ? nullptr : printer_attributes(job.http, printer_uri(job.name).c_str());
    if (attrs == nullptr) {
        forget_job();
        return false;
    }
    // The system's choices first, the user's over them.
    const char* instance = job.instance.empty() ? nullptr : job.instance.c_str();
    for (const std::string* text : {&system, &user}) {
        job.num_options = lpo_options(*text, job.name.c_str(), instance, job.num_options, &job.options);
    }
    *dest = host_print_dest{};
    const hpk_verdict kind = hpk_decide(attrs);
    dest->exact = cupsGetOption("raw", job.num_options, job.options) != nullptr || kind.exact;
    dest->exact_over_ipp = kind.over_ipp;
    dest->printable = kind.printable;
    find_sheet(attrs, job, dest);
    ippDelete(attrs);
    return true;
}

bool host_printer_start(const char* format, const host_print_option* defaults, std::size_t count) {
    // The user's lpoptions first, as lp sends them; then what they leave open.
    int num_options = 0;
    cups_option_t* options = nullptr;
    for (int i = 0; i < job.num_options; ++i) {
        num_options = cupsAddOption(job.options[i].name, job.options[i].value, num_options, &options);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!set_by(job, defaults[i])) num_options = cupsAddOption(defaults[i].name, defaults[i].value, num_options, &options);
    }
    const std::string uri = printer_uri(job.name);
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
    ippDelete(response);
    if (job.job_id > 0 && cupsStartDocument(job.http, job.name.c_str(), job.job_id, "KTQ files", format, 1) ==
                              HTTP_STATUS_CONTINUE) {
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
    const ipp_status_t status = cupsFinishDocument(job.http, job.name.c_str());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) job.failed = true;
    close_job_connection();
    return !job.failed;
}

void host_printer_cancel() {
    const int id = job.job_id;
    // Dropping the connection ends a document half sent; the job itself
    // is taken back over a fresh one.
    forget_job();
    if (id <= 0) return;
    http_t* http = connect_scheduler(static_cast<int>(cancel_wait_seconds * 1000));
    if (http == nullptr) return;
    httpSetTimeout(http, cancel_wait_seconds, give_up, nullptr);
    cupsCancelJob2(http, job.name.c_str(), id, 0);
    httpClose(http);
}

void host_printer_interrupt() {
    const int fd = job_socket;
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}
