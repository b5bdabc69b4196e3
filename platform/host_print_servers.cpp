#include "platform/host_print_servers.h"

#include <netdb.h>

#include <cstring>
#include <iterator>

#include "platform/host_clock.h"
#include "platform/host_this_machine.h"

namespace {

// What a printer is asked to tell what it is: what it forwards to, its
// members, what it takes, whether it knows paper.
constexpr const char* kind_attributes[] = {"printer-type", "device-uri", "member-uris", "document-format-supported",
                                           "media-supported"};

// The schemes of a forward that is asked over TLS.
bool secure_scheme(const char* scheme) { return std::strcmp(scheme, "ipps") == 0 || std::strcmp(scheme, "https") == 0; }

// The server a forward names, added to the servers once.
std::size_t forward_server(hps_servers& all, std::size_t from, const hpu_parts& printer, bool* allowed) {
    // Only the scheduler of this machine may lead here: to a socket, or a
    // server on one of this machine's addresses (a queue that forwards to
    // another scheduler here).
    const bool outward = from != 0 || all.scheduler_remote;
    *allowed = !(outward && printer.socket_path);
    const bool secure = secure_scheme(printer.scheme);
    const int port = printer.port > 0 ? printer.port : 631;
    for (std::size_t k = 1; k < all.servers.size(); ++k) {
        const hps_server& s = all.servers[k];
        if (s.host == printer.host && s.port == port && s.secure == secure && s.outward == outward) return k;
    }
    all.servers.push_back({.host = printer.host, .port = port, .secure = secure, .outward = outward});
    return all.servers.size() - 1;
}

// Connects to the server at the first of its addresses that answers in
// time: false when none does, or an outward one leads to this machine
// by any of its addresses (then it is refused for the whole decision).
bool connect_server(hps_servers& all, hps_server& s) {
    if (s.connection.http != nullptr) return true;
    if (s.refused || s.connections >= hps_most_connections) return false;
    ++s.connections;
    if (s.host[0] == '/') return hpq_connect(&s.connection, s.host.c_str(), s.port, s.secure, all.session);
    addrinfo* list = hpq_addresses(s.host, s.port, all.session);
    for (const addrinfo* a = list; a != nullptr && s.outward; a = a->ai_next) {
        if (htm_is_this_machine(a->ai_addr)) s.refused = true;
    }
    for (const addrinfo* a = list; a != nullptr && !s.refused && s.connection.http == nullptr; a = a->ai_next) {
        char address[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, address, sizeof address, nullptr, 0, NI_NUMERICHOST) == 0) {
            hpq_connect(&s.connection, address, s.port, s.secure, all.session);
        }
    }
    if (list != nullptr) freeaddrinfo(list);
    return s.connection.http != nullptr;
}

ipp_t* ask_server(void* data, std::size_t from, const hpu_parts& printer, const char* uri, bool forward,
                  std::size_t* answered) {
    auto& all = *static_cast<hps_servers*>(data);
    std::size_t server = from;
    if (forward) {
        bool allowed = false;
        server = forward_server(all, from, printer, &allowed);
        if (!allowed) return nullptr;
    }
    *answered = server;
    hps_server& s = all.servers[server];
    if (!connect_server(all, s)) return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // The user's name goes only to the local scheduler, which asks for it.
    if (server == 0) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kind_attributes)), nullptr, kind_attributes);
    const char* host = s.host[0] == '/' ? "" : s.host.c_str();
    ipp_t* answer = hpq_ask(&s.connection, host, printer.resource, request, all.session);
    ippDelete(request);
    return answer;
}

}  // namespace

void hps_open(hps_servers* servers, int ms) {
    servers->session.deadline_ns = host_monotonic_ns() + static_cast<int64_t>(ms) * 1000000;
    const char* scheduler = cupsServer();
    // A scheduler named by a host (CUPS_SERVER=host:port, client.conf's
    // ServerName) is another machine's, even on an address of this one:
    // its loopback and its sockets are its own. The library's "localhost"
    // with no such setting is this machine's own scheduler.
    servers->scheduler_remote = scheduler[0] != '/' && strcasecmp(scheduler, "localhost") != 0;
    servers->servers.push_back({.host = scheduler, .port = ippPort()});
}

hpk_question hps_question(hps_servers* servers) { return {servers, ask_server}; }

void hps_close(hps_servers* servers) {
    hpq_stop_watch(servers->session);
    for (hps_server& s : servers->servers) hpq_close(&s.connection);
}
