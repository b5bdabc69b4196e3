#include "platform/host_print_choice.h"

#include <cstdlib>
#include <cstring>

std::string hpc_lpoptions_path(const char* dir_variable, const char* fallback, const char* file) {
    const char* dir = std::getenv(dir_variable);
    if (dir == nullptr) {
        if (fallback == nullptr) return "";
        dir = fallback;
    }
    return std::string(dir) + file;
}

// The lpoptions files are read by our own reader rather than through
// cupsGetNamedDest: a file that cannot be read must stop the run with its
// name, and the library would pass over it and print elsewhere.
std::string hpc_chosen(http_t* http, const char* named_here, const std::string& user_default,
                       const std::string& system_default) {
    if (named_here != nullptr) return named_here;
    for (const char* variable : {"LPDEST", "PRINTER"}) {
        const char* named = std::getenv(variable);
        // PRINTER=lp is the name of the old default, not of a queue.
        if (named != nullptr && *named != '\0' && std::strcmp(named, "lp") != 0) return named;
    }
    for (const std::string* named : {&user_default, &system_default}) {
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

bool hpc_split(const std::string& chosen, std::string* name, std::string* instance) {
    const std::size_t slash = chosen.rfind('/');
    *name = chosen.substr(0, slash);
    *instance = slash == std::string::npos ? "" : chosen.substr(slash + 1);
    return !name->empty() && name->find('/') == std::string::npos;
}

// It gets the temporary queue lp gets for it (an IPP Everywhere printer
// on the network, as lpstat -e lists it), the printing library's own way:
// asked what the printer supports, the library has the scheduler make the
// queue (CUPS-Create-Local-Printer) and names it in the destination. Here
// alone cupsGetNamedDest is used, for the search on the network: the
// queues the scheduler already has are asked directly, so that its own
// reason for a refusal reaches the user. The library bounds each wait:
// the search on the network and the making of the queue.
std::string hpc_temporary_queue(http_t* http, const std::string& name, const std::string& instance) {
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
