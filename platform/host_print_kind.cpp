#include "platform/host_print_kind.h"

#include <sys/socket.h>

#include <cstring>
#include <iterator>

namespace {

// How far a queue that forwards to another may lead before it is given up.
constexpr int most_forwards = 4;
// How long the server a queue forwards to may take to answer: one that is
// down must not hold the list up, as lp would not be held up either.
constexpr int forward_wait_ms = 2000;

// The schemes of a device that is another IPP printer or scheduler.
constexpr const char* forwarding_schemes[] = {"ipp", "ipps", "http", "https"};

// What a queue is asked to tell what it is: what it forwards to, its
// members, what it takes, whether it knows paper.
constexpr const char* kind_attributes[] = {"printer-type", "device-uri", "member-uris", "document-format-supported",
                                           "media-supported"};

int give_up(http_t*, void*) { return 0; }

ipp_t* printer_attributes(http_t* http, const char* uri) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kind_attributes)), nullptr, kind_attributes);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response != nullptr && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

bool has_value(ipp_attribute_t* attr, bool (*wanted)(const char*)) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
        if (wanted(ippGetString(attr, i, nullptr))) return true;
    }
    return false;
}

bool takes_exact(http_t* http, ipp_t* attrs, int forwards);

// A queue with no driver that hands its jobs to another IPP printer: what
// that printer takes. One that cannot be asked is taken to want text.
bool forwards_to_exact(const char* device, int forwards) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device, scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        forwards >= most_forwards) {
        return false;
    }
    const bool secure = std::strcmp(scheme, "ipps") == 0 || std::strcmp(scheme, "https") == 0;
    http_t* remote = httpConnect2(host, port, nullptr, AF_UNSPEC,
                                  secure ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                  forward_wait_ms, nullptr);
    if (remote == nullptr) return false;
    httpSetTimeout(remote, forward_wait_ms / 1000.0, give_up, nullptr);
    ipp_t* attrs = printer_attributes(remote, device);
    const bool exact = attrs != nullptr && takes_exact(remote, attrs, forwards + 1);
    ippDelete(attrs);
    httpClose(remote);
    return exact;
}

// Whether a queue takes the list's bytes as they are: see host_print_dest.
bool takes_exact(http_t* http, ipp_t* attrs, int forwards) {
    ipp_attribute_t* type = ippFindAttribute(attrs, "printer-type", IPP_TAG_ENUM);
    if (type != nullptr && (ippGetInteger(type, 0) & CUPS_PRINTER_CLASS) != 0) {
        ipp_attribute_t* members = ippFindAttribute(attrs, "member-uris", IPP_TAG_URI);
        if (ippGetCount(members) == 0) return false;
        for (int i = 0; i < ippGetCount(members); ++i) {
            ipp_t* member = printer_attributes(http, ippGetString(members, i, nullptr));
            const bool exact = member != nullptr && takes_exact(http, member, forwards);
            ippDelete(member);
            if (!exact) return false;
        }
        return true;
    }
    // Paper is what a driver describes: a queue that knows none has none,
    // and its device gets the job's bytes as they are.
    if (ippFindAttribute(attrs, "media-supported", IPP_TAG_ZERO) == nullptr) {
        const char* device = ippGetString(ippFindAttribute(attrs, "device-uri", IPP_TAG_URI), 0, nullptr);
        if (device == nullptr) return false;
        for (const char* scheme : forwarding_schemes) {
            const std::size_t n = std::strlen(scheme);
            if (std::strncmp(device, scheme, n) == 0 && device[n] == ':') return forwards_to_exact(device, forwards);
        }
        return true;
    }
    // A printer that takes text and no picture prints characters as they
    // come: a text-only printer.
    ipp_attribute_t* formats = ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE);
    return has_value(formats, [](const char* f) { return std::strcmp(f, "text/plain") == 0; }) &&
           !has_value(formats, [](const char* f) { return std::strncmp(f, "image/", 6) == 0; });
}

}  // namespace

bool hpk_takes_exact(http_t* http, ipp_t* attrs) { return takes_exact(http, attrs, 0); }
