// One question to a print server, bounded in time and size: its name
// looked up on a thread the question may leave behind, the connection
// made and the answer read through the print library's HTTP layer, every
// wait ended by the one deadline. No password is asked for or sent and no
// redirect followed: an answer that wants either is no answer.
#pragma once
#include <cups/cups.h>
#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The most an answer may take, and the interim answers ("100 Continue") a
// question may get before it; more is an answer that never ends.
inline constexpr std::size_t hpq_most_answer_bytes = 256 * 1024;
// The most the head of an answer (its status line and fields) may take.
inline constexpr std::size_t hpq_most_head_bytes = 16 * 1024;
inline constexpr int hpq_most_interim = 4;

// How a host's name becomes addresses: getaddrinfo, or a stand-in (one
// that never answers, say) with its contract.
extern int (*hpq_look_up)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

struct hpq_watch;

// The questions of one decision: the deadline they all share (on
// host_monotonic_ns), and the watch that shuts their sockets at it.
struct hpq_session {
    int64_t deadline_ns = 0;
    std::unique_ptr<hpq_watch> watch;  // once a connection is made
    hpq_session();
    ~hpq_session();  // stops the watch
    hpq_session(const hpq_session&) = delete;
    hpq_session& operator=(const hpq_session&) = delete;
};

// Stops the watch, before the sockets it knows are closed, so that it
// never shuts a socket that has become another.
void hpq_stop_watch(hpq_session& s);

// Milliseconds left to the deadline, 0 once it has passed.
int hpq_ms_left(const hpq_session& s);

// The addresses of host at port, numeric or looked up, or null when the
// name service gave none by the deadline.
addrinfo* hpq_addresses(const std::string& host, int port, const hpq_session& s);

// A server's connection, made to one address it was found at.
struct hpq_connection {
    http_t* http = nullptr;
};

// Connects to address (numeric, or a socket's path) at port within the
// deadline, over TLS when secure: false when it cannot be had in time.
bool hpq_connect(hpq_connection* c, const char* address, int port, bool secure, hpq_session& s);
void hpq_close(hpq_connection* c);

// Posts request to resource on the connection, with host as its Host
// field (empty for a socket), and reads the answer within the deadline and
// the size bound: null when there is no good answer; the connection is
// closed then.
ipp_t* hpq_ask(hpq_connection* c, const char* host, const char* resource, ipp_t* request, hpq_session& s);

// Reads one IPP answer through read, no more than hpq_most_answer_bytes:
// the answer, or null when it is not whole and well-formed or says the
// question failed. Used on every answer, and on bytes a fuzzer makes.
ipp_t* hpq_read_answer(ipp_iocb_t read, void* source);
