#include "platform/host_print_kind.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_print_servers.h"

namespace {

// One decision: the printers it has asked, to see a loop, and how many.
struct kind_walk {
    const hpk_question& question;
    std::vector<std::string> asked;
    int questions = 0;
};

bool has_value(ipp_attribute_t* attr, bool (*wanted)(const char*)) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
        if (wanted(ippGetString(attr, i, nullptr))) return true;
    }
    return false;
}

// A device's scheme, "" when it has none: whatever the rest holds, one
// that forwards is followed only once its whole address is checked, and
// one that prints here (a USB printer's address holds spaces, encoded)
// is not followed at all.
std::string device_scheme(const char* device) {
    if (device == nullptr) return "";
    const char* colon = std::strchr(device, ':');
    return colon != nullptr ? std::string(device, static_cast<std::size_t>(colon - device)) : "";
}

// The attributes of the printer at uri, asked through the walk's
// question; null when it cannot be asked (a refused address, the bounds,
// a loop) or does not answer well.
ipp_t* ask_printer(kind_walk& w, std::size_t from, const char* uri, bool forward, std::size_t* answered) {
    hpu_parts printer;
    char written[2048];
    if (!hpu_part(uri, &printer) || !hpu_assemble(printer, written, sizeof written) ||
        w.questions >= hpk_most_questions ||
        std::find(w.asked.begin(), w.asked.end(), written) != w.asked.end()) {
        return nullptr;
    }
    ++w.questions;
    w.asked.emplace_back(written);
    return w.question.ask(w.question.data, from, printer, written, forward, answered);
}

bool takes_raw(ipp_t* attrs) {
    return has_value(ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE),
                     [](const char* f) { return strcasecmp(f, "application/vnd.cups-raw") == 0; });
}

hpk_verdict judge(kind_walk& w, ipp_t* attrs, std::size_t server, int forwards);

// A queue with no driver that hands its jobs to another IPP printer: what
// that printer takes. One that cannot be asked is taken to want text.
hpk_verdict judge_forward(kind_walk& w, const char* device, std::size_t server, int forwards) {
    if (forwards >= hpk_most_forwards) return {};
    std::size_t next = 0;
    ipp_t* remote = ask_printer(w, server, device, true, &next);
    hpk_verdict v = remote != nullptr ? judge(w, remote, next, forwards + 1) : hpk_verdict{};
    // A print server that takes raw data hands it on as it is (as far as
    // it needs, in the form the printer further on takes); a printer that
    // does not, takes the bytes as plain text.
    v.over_ipp = v.exact && (v.over_ipp || !takes_raw(remote));
    ippDelete(remote);
    return v;
}

// Whether the printer that attrs describe, on the walk's server, takes
// the list's bytes as they are: see host_print_dest.
hpk_verdict judge(kind_walk& w, ipp_t* attrs, std::size_t server, int forwards) {
    ipp_attribute_t* type = ippFindAttribute(attrs, "printer-type", IPP_TAG_ENUM);
    if (type != nullptr && (ippGetInteger(type, 0) & CUPS_PRINTER_CLASS) != 0) {
        ipp_attribute_t* members = ippFindAttribute(attrs, "member-uris", IPP_TAG_URI);
        hpk_verdict all{.exact = ippGetCount(members) > 0};
        for (int i = 0; i < ippGetCount(members) && all.exact; ++i) {
            // A class's members are asked of the server that named them.
            std::size_t answered = server;
            ipp_t* member = ask_printer(w, server, ippGetString(members, i, nullptr), false, &answered);
            const hpk_verdict v = member != nullptr ? judge(w, member, answered, forwards) : hpk_verdict{};
            ippDelete(member);
            all.exact = v.exact;
            all.over_ipp = all.over_ipp || v.over_ipp;
        }
        if (!all.exact) all.over_ipp = false;
        return all;
    }
    const char* device = ippGetString(ippFindAttribute(attrs, "device-uri", IPP_TAG_URI), 0, nullptr);
    const bool forwarding = hpu_ipp_scheme(device_scheme(device).c_str());
    // Paper is what a driver describes: a queue that knows none has none,
    // and its device gets the job's bytes as they are.
    if (ippFindAttribute(attrs, "media-supported", IPP_TAG_ZERO) == nullptr) {
        if (device == nullptr) return {};
        return forwarding ? judge_forward(w, device, server, forwards) : hpk_verdict{.exact = true};
    }
    // A printer that takes text and no picture prints characters as they
    // come: a text-only printer. A driver here on an IPP device makes text
    // of what it is given, so the list goes to it as text.
    ipp_attribute_t* formats = ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE);
    const bool text = has_value(formats, [](const char* f) { return strcasecmp(f, "text/plain") == 0; });
    const bool pictures = has_value(formats, [](const char* f) { return strncasecmp(f, "image/", 6) == 0; });
    if (forwards > 0) {
        // A printer that another queue forwards to, with no driver here:
        // it prints only what it names.
        return {.exact = text && !pictures, .over_ipp = false, .printable = text || takes_raw(attrs)};
    }
    return {.exact = text && !pictures && !forwarding};
}

}  // namespace

hpk_verdict hpk_judge(ipp_t* attrs, const hpk_question& question) {
    kind_walk w{question, {}, 0};
    return judge(w, attrs, 0, 0);
}

hpk_verdict hpk_decide(ipp_t* attrs) {
    hps_servers servers;
    hps_open(&servers, hpk_decision_ms);
    const hpk_verdict v = hpk_judge(attrs, hps_question(&servers));
    hps_close(&servers);
    return v;
}
