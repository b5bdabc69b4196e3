// A printer's address as a print server names it (a device, a class
// member, a forward): parted into what a question to it is written from,
// or refused whole. Nothing of an answer's text reaches a request but
// these checked parts, put together again by the print library.
#pragma once
#include <cstddef>

struct hpu_parts {
    char scheme[32];
    char host[256];       // a host name, an address (no brackets), or a socket path
    char resource[1024];  // decoded, never empty: "/" where the address has none
    int port;             // 0 where the address names none
    bool socket_path;     // host is a local socket's path
};

// Whether scheme is one a printer is asked over (IPP, plain or over TLS,
// by either of its names): those of a device that forwards to another
// printer or scheduler.
bool hpu_ipp_scheme(const char* scheme);

// Parts uri: false, and the address refused, when it is no URI of an IPP
// scheme, or once
// percent-decoded it holds a control byte, a space, DEL or NUL anywhere,
// or its host is not a plain host name, an address or a socket path.
bool hpu_part(const char* uri, hpu_parts* parts);

// The printer's address written again from its parts, as a question's
// printer-uri: false when it does not fit in size bytes.
bool hpu_assemble(const hpu_parts& parts, char* uri, std::size_t size);
