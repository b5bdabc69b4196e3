#include "platform/host_printer.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform/host_lpoptions.h"
#include "platform/host_password.h"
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
    bool stopped = false;    // the destination's printer is stopped
    std::string reason;      // what the print service said when a call failed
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
    // The queue's own name, whether it prints now, and the paper and the
    // turn its administrator gave its jobs.
    "printer-name",      "printer-state",      "media-default",      "media-col-database",
    "orientation-requested-default",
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

// A size as the scheduler and the filters take its name: a PWG name
// (iso_a5_148x210mm), a driver's (A5, Executive), an older one
// (executive); the scheduler matches a driver's names whatever their case
// (a5, b5), so each spelling is also tried in lower case, capitalised and
// in upper case.
const pwg_media_t* size_named(const std::string& name) {
    std::string spellings[4] = {name, name, name, name};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        spellings[1][i] = static_cast<char>(std::tolower(c));
        spellings[2][i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        spellings[3][i] = static_cast<char>(std::toupper(c));
    }
    for (const std::string& s : spellings) {
        for (auto* find : {pwgMediaForPWG, pwgMediaForPPD, pwgMediaForLegacy}) {
            if (const pwg_media_t* p = find(s.c_str())) return p;
        }
    }
    return nullptr;
}

// A media choice may also name a tray or a type, before the size or after
// it, as lp takes them: "A5,Tray1", "Plain,A5".
const pwg_media_t* media_named(const char* value) {
    for (const char* part = value; *part != '\0';) {
        const std::size_t length = std::strcspn(part, ",");
        if (const pwg_media_t* p = size_named(std::string(part, length))) return p;
        part += length;
        if (*part == ',') ++part;
    }
    return nullptr;
}

// Sizes the scheduler and the PWG table give in hundredths of a millimetre,
// each rounded its own way from the driver's points: within a millimetre
// they are one paper.
constexpr int same_size_within = 100;

ipp_t* media_size(ipp_t* media) {
    return media != nullptr ? ippGetCollection(ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION), 0)
                            : nullptr;
}

int dimension(ipp_t* size, const char* name) {
    return ippGetInteger(ippFindAttribute(size, name, IPP_TAG_INTEGER), 0);
}

// Puts the sheet of media (a media-col) into dest, its size and margins.
void take_media(ipp_t* media, host_print_dest* dest) {
    ipp_t* size = media_size(media);
    if (size == nullptr) return;
    dest->width = dimension(size, "x-dimension") * points_per_hundredth_mm;
    dest->height = dimension(size, "y-dimension") * points_per_hundredth_mm;
    for (int k = 0; k < host_margin_count; ++k) {
        ipp_attribute_t* m = ippFindAttribute(media, media_margins[k], IPP_TAG_INTEGER);
        if (m != nullptr) dest->margin[k] = ippGetInteger(m, 0) * points_per_hundredth_mm;
    }
}

// The sheet of a named size: the queue's own entry for it (the first, the
// one with the driver's margins) where it lists one, else the size alone
// with the margins dest has.
void take_size(ipp_t* attrs, const pwg_media_t* p, host_print_dest* dest) {
    ipp_attribute_t* known = ippFindAttribute(attrs, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
    for (int i = 0; i < ippGetCount(known); ++i) {
        ipp_t* media = ippGetCollection(known, i);
        ipp_t* size = media_size(media);
        if (size != nullptr && std::abs(dimension(size, "x-dimension") - p->width) <= same_size_within &&
            std::abs(dimension(size, "y-dimension") - p->length) <= same_size_within) {
            take_media(media, dest);
            return;
        }
    }
    dest->width = p->width * points_per_hundredth_mm;
    dest->height = p->length * points_per_hundredth_mm;
}

bool turns(int orientation) { return orientation == IPP_ORIENT_LANDSCAPE || orientation == IPP_ORIENT_REVERSE_LANDSCAPE; }

// The paper the job prints on, as the scheduler applies it to a job: the
// user's media or page size, else the queue's default media (the
// administrator's, the first where the scheduler reports two, before the
// driver's), else the driver's default sheet; turned as the user, else
// the administrator, turns it; then the margins that the user or the
// queue set, which the text filter reads on the turned sheet.
void find_sheet(ipp_t* attrs, const printer_job& j, host_print_dest* dest) {
    ipp_attribute_t* col = ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    take_media(col != nullptr ? ippGetCollection(col, 0) : nullptr, dest);
    const char* queue_media = ippGetString(ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO), 0, nullptr);
    if (const pwg_media_t* p = queue_media != nullptr ? media_named(queue_media) : nullptr) take_size(attrs, p, dest);
    for (const char* option : {"media", "PageSize"}) {
        const char* value = cupsGetOption(option, j.num_options, j.options);
        const pwg_media_t* p = value != nullptr ? media_named(value) : nullptr;
        if (p == nullptr) continue;
        take_size(attrs, p, dest);
        break;
    }
    const char* orientation = cupsGetOption("orientation-requested", j.num_options, j.options);
    const bool user_landscape = cupsGetOption("landscape", j.num_options, j.options) != nullptr;
    bool turned = user_landscape || (orientation != nullptr && turns(std::atoi(orientation)));
    ipp_attribute_t* queue_turn = ippFindAttribute(attrs, "orientation-requested-default", IPP_TAG_ENUM);
    if (orientation == nullptr && !user_landscape && queue_turn != nullptr && turns(ippGetInteger(queue_turn, 0))) {
        turned = true;
        dest->orientation = ippGetInteger(queue_turn, 0);
    }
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

// The destination as lp(1) chooses it: the one named on the command line,
// LPDEST, PRINTER, the user's lpoptions, the system's (the Default each
// names, or ""), the scheduler's default.
std::string chosen_destination(http_t* http, const char* named_here, const std::string& user,
                               const std::string& system) {
    if (named_here != nullptr) return named_here;
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const char* named = std::getenv(variable);
        // PRINTER=lp is the name of the old default, not of a queue.
        if (named != nullptr && *named != '\0' && std::strcmp(named, "lp") != 0) return named;
    }
    for (const std::string* named : {&user, &system}) {
        if (!named->empty()) return *named;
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

// A name no queue has may be a printer only DNS-SD knows (an IPP
// Everywhere printer on the network, as lpstat -e lists it). It gets the
// temporary queue lp gets for it, the printing library's own way: asked
// what the printer supports, the library has the scheduler make the queue
// (CUPS-Create-Local-Printer) and names it in the destination. The queue's
// name, or "" when there is no such printer or the queue is not made.
// The library bounds each wait: the search on the network and the
// making of the queue.
std::string temporary_queue(http_t* http, const std::string& name, const std::string& instance) {
    cups_dest_t* dest = cupsGetNamedDest(http, name.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (dest == nullptr) return "";
    cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
    const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    std::string queue;
    if (info != nullptr && uri != nullptr &&
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) >= HTTP_URI_STATUS_OK &&
        std::strncmp(resource, "/printers/", 10) == 0) {
        queue = resource + 10;
    }
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    return queue;
}

bool set_by(const printer_job& j, const host_print_option& o) {
    return cupsGetOption(o.name, j.num_options, j.options) != nullptr ||
           (o.also_named != nullptr && cupsGetOption(o.also_named, j.num_options, j.options) != nullptr);
}

// The socket is -1 whenever the job's connection is gone: a signal
// handler may look at it at any time.
void close_job_connection() {
    job_socket = -1;
    host_password_answer_for(nullptr);
    if (job.http != nullptr) httpClose(job.http);
    job.http = nullptr;
}

// What the scheduler said of the call that failed last on the job's
// connection, in its own words as lp shows them.
void note_refusal() { job.reason = cupsLastErrorString() != nullptr ? cupsLastErrorString() : ""; }

// An lpoptions file that cannot be read may name another printer: rather
// than print elsewhere without a word, the run stops and says which file.
bool lpoptions_read(int error, const std::string& path) {
    if (error == 0) return true;
    job.reason = "Cannot read " + path + ": " + std::strerror(error);
    return false;
}

void forget_job() {
    close_job_connection();
    job.job_id = 0;
}

}  // namespace

bool host_printer_open(const host_print_request& request, host_print_dest* dest) {
    job.reason.clear();
    job.http = connect_scheduler(connect_wait_ms);
    if (job.http == nullptr) return false;
    job_socket = httpGetFd(job.http);
    // Only the job's own connection is answered with the user's password.
    host_password_answer_for(job.http);
    const std::string system_path = lpoptions_path("CUPS_SERVERROOT", "/etc/cups", "/lpoptions");
    const std::string user_path = lpoptions_path("HOME", nullptr, "/.cups/lpoptions");
    std::string system;
    std::string user;
    if (!lpoptions_read(lpo_file_default(user_path.c_str(), &user), user_path) ||
        !lpoptions_read(lpo_file_default(system_path.c_str(), &system), system_path)) {
        forget_job();
        return false;
    }
    std::string chosen = chosen_destination(job.http, request.destination, user, system);
    const std::size_t slash = chosen.find('/');
    job.name = chosen.substr(0, slash);
    job.instance = slash == std::string::npos ? "" : chosen.substr(slash + 1);
    ipp_t* attrs = job.name.empty() ? nullptr : printer_attributes(job.http, printer_uri(job.name).c_str());
    if (attrs == nullptr && !job.name.empty()) {
        const std::string queue = temporary_queue(job.http, job.name, job.instance);
        if (!queue.empty()) {
            job.name = queue;
            attrs = printer_attributes(job.http, printer_uri(job.name).c_str());
        }
    }
    if (attrs == nullptr) {
        if (!job.name.empty()) note_refusal();
        forget_job();
        return false;
    }
    // The queue as the scheduler spells it, whatever case it was named in.
    const char* own_name = ippGetString(ippFindAttribute(attrs, "printer-name", IPP_TAG_NAME), 0, nullptr);
    if (own_name != nullptr) job.name = own_name;
    ipp_attribute_t* state = ippFindAttribute(attrs, "printer-state", IPP_TAG_ENUM);
    job.stopped = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    // The system's choices first, the user's over them.
    const char* instance = job.instance.empty() ? nullptr : job.instance.c_str();
    for (const std::string* path : {&system_path, &user_path}) {
        if (!lpoptions_read(lpo_file_options(path->c_str(), job.name.c_str(), instance, &job.num_options, &job.options),
                            *path)) {
            ippDelete(attrs);
            forget_job();
            return false;
        }
    }
    // The command line's over both, as lp puts its own over a destination's:
    // each -o text split as lp splits it ("a=1 b=2", quotes, "name" alone).
    for (std::size_t i = 0; i < request.option_count; ++i) {
        job.num_options = cupsParseOptions(request.options[i], job.num_options, &job.options);
    }
    if (request.copies > 0) {
        const std::string copies = std::to_string(request.copies);
        job.num_options = cupsAddOption("copies", copies.c_str(), job.num_options, &job.options);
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
    if (job.job_id <= 0) note_refusal();
    ippDelete(response);
    if (job.job_id > 0) {
        if (cupsStartDocument(job.http, job.name.c_str(), job.job_id, "KTQ files", format, 1) == HTTP_STATUS_CONTINUE) {
            return true;
        }
        note_refusal();
    }
    host_printer_cancel();
    return false;
}

bool host_printer_send(const char* bytes, std::size_t n) {
    if (cupsWriteRequestData(job.http, bytes, n) == HTTP_STATUS_CONTINUE) return true;
    job.failed = true;
    return false;
}

bool host_printer_finish(host_print_accepted* accepted) {
    // The document's end, and the scheduler's answer to it: what state the
    // job is left in (cupsFinishDocument's work, with the answer kept).
    ipp_t* response = cupsGetResponse(job.http, ("/printers/" + job.name).c_str());
    if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        job.failed = true;
        note_refusal();
    }
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    *accepted = host_print_accepted{};
    std::snprintf(accepted->dest, sizeof accepted->dest, "%s", job.name.c_str());
    accepted->id = job.job_id;
    accepted->held = state != nullptr && ippGetInteger(state, 0) == IPP_JSTATE_HELD;
    accepted->stopped = job.stopped;
    ippDelete(response);
    close_job_connection();
    return !job.failed;
}

const char* host_printer_reason() { return job.reason.c_str(); }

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
