#include "platform/host_printer_uri.h"

#include <arpa/inet.h>
#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* ipp_schemes[] = {"ipp", "ipps", "http", "https"};

// A byte no part of a printer's address may hold, written or encoded: it
// would end or split a request line or header it reached.
constexpr bool unfit_byte(unsigned char c) { return c <= 0x20 || c == 0x7f; }
static_assert(unfit_byte('\0') && unfit_byte('\r') && unfit_byte('\n') && unfit_byte(' ') && unfit_byte(0x7f));
static_assert(!unfit_byte('/') && !unfit_byte('%') && !unfit_byte('~') && !unfit_byte(0x80));

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole address, each escape decoded as the library will decode it:
// no unfit byte, and every '%' the start of a whole escape.
bool fit_when_decoded(const char* uri) {
    for (const char* p = uri; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '%') {
            const int high = hex_value(p[1]);
            const int low = high < 0 ? -1 : hex_value(p[2]);
            if (low < 0) return false;
            c = static_cast<unsigned char>(high * 16 + low);
            p += 2;
        }
        if (unfit_byte(c)) return false;
    }
    return true;
}

bool fit_part(const char* part) {
    for (const char* p = part; *p != '\0'; ++p) {
        if (unfit_byte(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

bool name_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_'; }

bool all_name_bytes(const char* from, const char* to) {
    for (const char* p = from; p < to; ++p) {
        if (!name_byte(*p)) return false;
    }
    return from < to;
}

// A plain host name, an IPv4 or IPv6 address (a link-local one with its
// interface after '%'), or a socket's path.
bool plain_host(const char* host, bool* socket_path) {
    *socket_path = host[0] == '/';
    if (*socket_path) {
        for (const char* p = host; *p != '\0'; ++p) {
            if (*p != '/' && !name_byte(*p)) return false;
        }
        return std::strstr(host, "/../") == nullptr;
    }
    if (std::strchr(host, ':') == nullptr) return all_name_bytes(host, host + std::strlen(host));
    char address[INET6_ADDRSTRLEN];
    const char* zone = std::strchr(host, '%');
    const std::size_t length = zone != nullptr ? static_cast<std::size_t>(zone - host) : std::strlen(host);
    if (length >= sizeof address) return false;
    std::memcpy(address, host, length);
    address[length] = '\0';
    in6_addr parsed;
    if (inet_pton(AF_INET6, address, &parsed) != 1) return false;
    return zone == nullptr || all_name_bytes(zone + 1, zone + std::strlen(zone));
}

}  // namespace

bool hpu_ipp_scheme(const char* scheme) {
    return std::any_of(std::begin(ipp_schemes), std::end(ipp_schemes),
                       [&](const char* s) { return std::strcmp(scheme, s) == 0; });
}

bool hpu_part(const char* uri, hpu_parts* parts) {
    if (uri == nullptr || !fit_when_decoded(uri)) return false;
    char user[256];
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, parts->scheme, sizeof parts->scheme, user, sizeof user, parts->host,
                        sizeof parts->host, &parts->port, parts->resource,
                        sizeof parts->resource) < HTTP_URI_STATUS_OK) {
        return false;
    }
    // The parts again, as decoded: what the library made of the escapes is
    // what a request would carry.
    if (!hpu_ipp_scheme(parts->scheme) || !fit_part(user) || !fit_part(parts->resource)) return false;
    if (!plain_host(parts->host, &parts->socket_path)) return false;
    if (parts->resource[0] == '\0') std::strcpy(parts->resource, "/");
    return parts->resource[0] == '/';
}

bool hpu_assemble(const hpu_parts& parts, char* uri, std::size_t size) {
    return httpAssembleURI(HTTP_URI_CODING_ALL, uri, static_cast<int>(size), parts.scheme, nullptr, parts.host,
                           parts.port, parts.resource) == HTTP_URI_STATUS_OK;
}
