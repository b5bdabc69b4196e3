#include "platform/host_printer.h"

#include <cups/cups.h>

#include <cstring>
#include <iterator>
#include <string>

#include "platform/host_lpoptions.h"
#include "platform/host_print_choice.h"
#include "platform/host_print_job.h"
#include "platform/host_print_kind.h"
#include "platform/host_print_sheet.h"

namespace {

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

// An lpoptions file that cannot be read may name another printer: rather
// than print elsewhere without a word, the run stops and says which file.
bool lpoptions_read(hpj_job* job, int error, const std::string& path) {
    if (error == 0) return true;
    job->reason = "Cannot read " + path + ": " + std::strerror(error);
    return false;
}

// No destination the user can have by that name: lp's own words.
bool no_such_destination(hpj_job* job) {
    job->reason = hpc_no_such_destination;
    hpj_forget(job);
    return false;
}

}  // namespace

bool host_printer_open(const host_print_request& request, host_print_dest* dest) {
    hpj_job& job = hpj_run_job;
    job.reason.clear();
    if (!hpj_connect(&job)) return false;
    const std::string system_path = hpc_lpoptions_path("CUPS_SERVERROOT", "/etc/cups", "/lpoptions");
    const std::string user_path = hpc_lpoptions_path("HOME", nullptr, "/.cups/lpoptions");
    std::string system;
    std::string user;
    if (!lpoptions_read(&job, lpo_file_default(user_path.c_str(), &user), user_path) ||
        !lpoptions_read(&job, lpo_file_default(system_path.c_str(), &system), system_path)) {
        hpj_forget(&job);
        return false;
    }
    const std::string chosen = hpc_chosen(job.http, request.destination, user, system);
    // Nothing chosen at all is no destination, as the scheduler has no
    // default; a name given that lp takes for none (-d "" among them) is
    // refused as lp refuses it.
    if (chosen.empty() && request.destination == nullptr) {
        hpj_forget(&job);
        return false;
    }
    if (!hpc_split(chosen, &job.name, &job.instance)) return no_such_destination(&job);
    ipp_t* attrs = printer_attributes(job.http, hpj_printer_uri(job.name).c_str());
    if (attrs == nullptr) {
        const std::string queue = hpc_temporary_queue(job.http, job.name, job.instance);
        if (!queue.empty()) {
            job.name = queue;
            attrs = printer_attributes(job.http, hpj_printer_uri(job.name).c_str());
        }
    }
    if (attrs == nullptr) {
        hpj_note_refusal(&job);
        hpj_forget(&job);
        return false;
    }
    // The queue as the scheduler spells it, whatever case it was named in.
    const char* own_name = ippGetString(ippFindAttribute(attrs, "printer-name", IPP_TAG_NAME), 0, nullptr);
    if (own_name != nullptr) job.name = own_name;
    ipp_attribute_t* state = ippFindAttribute(attrs, "printer-state", IPP_TAG_ENUM);
    job.stopped = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    // The system's choices first, the user's over them.
    const char* instance = job.instance.empty() ? nullptr : job.instance.c_str();
    bool instance_named = false;
    for (const std::string* path : {&system_path, &user_path}) {
        bool named = false;
        if (!lpoptions_read(&job, lpo_file_options(path->c_str(), job.name.c_str(), instance, &job.num_options,
                                                   &job.options, &named),
                            *path)) {
            ippDelete(attrs);
            hpj_forget(&job);
            return false;
        }
        instance_named = instance_named || named;
    }
    // An instance is a set of options an lpoptions file keeps: one that
    // no file names is no destination.
    if (instance != nullptr && !instance_named) {
        ippDelete(attrs);
        return no_such_destination(&job);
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
    hps_find_sheet(attrs, job.num_options, job.options, dest);
    ippDelete(attrs);
    return true;
}
