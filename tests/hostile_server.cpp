/*
 * Runs small servers inside the test process: one records what each client sends and can answer
 * like a text-only printer, one puts TLS in front of a plain port, and one holds a port whose
 * connects go unanswered. The first two share accept_until_stopped, which gives each accepted
 * connection a thread of its own until an atomic flag is set. Recorded bytes pass from those
 * threads to the test through received, under lock. Both start functions set the port before their
 * thread begins, and both stop functions join the threads before closing or freeing what those
 * use.
 */
#include "tests/hostile_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

// Where the head of a request ends, or npos while it has not.
std::size_t head_end(const std::string& got) { return got.find("\r\n\r\n"); }

// Finds the header in any letter case and gives 0 when there is none. The match is 17 bytes, two
// for the line break and 15 for the name with its colon; strtoul then skips the blank and stops at
// the CR, so "Content-Length: 120" gives 120. The line break in the pattern keeps a longer name
// that merely ends the same way from matching.
std::size_t content_length(const std::string& head) {
    const char* at = strcasestr(head.c_str(), "\r\nContent-Length:");
    return at != nullptr ? std::strtoul(at + 17, nullptr, 10) : 0;
}

// A reading position in a string it does not own. The string must outlive it, and at must not pass
// the string's size, since read_source subtracts the two as unsigned numbers.
struct string_source {
    const std::string* bytes;
    std::size_t at;
};

// Hands ippReadIO the next bytes, at most n: with 10 left and n of 8 it gives 8, then 2, then 0 at
// the end.
ssize_t read_source(void* data, ipp_uchar_t* buffer, std::size_t n) {
    auto* s = static_cast<string_source*>(data);
    const std::size_t take = std::min(n, s->bytes->size() - s->at);
    std::memcpy(buffer, s->bytes->data() + s->at, take);
    s->at += take;
    return static_cast<ssize_t>(take);
}

ssize_t write_string(void* data, ipp_uchar_t* buffer, std::size_t n) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
}

// Builds a whole HTTP response. The IPP message is written to a string first, because its size has
// to stand in Content-Length ahead of it.
std::string text_only_answer(int paper_sizes) {
    ipp_t* r = ippNew();
    ippSetVersion(r, 2, 0);
    ippSetStatusCode(r, IPP_STATUS_OK);
    ippSetRequestId(r, 1);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    std::vector<std::string> sizes;
    for (int k = 0; k < paper_sizes; ++k) sizes.push_back("custom_" + std::to_string(k) + "_100x" + std::to_string(k) + "mm");
    std::vector<const char*> values;
    // The pointers are taken only once sizes is complete: a vector that grows moves its strings,
    // which can leave earlier c_str() pointers dangling.
    for (const std::string& size : sizes) values.push_back(size.c_str());
    ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", paper_sizes, nullptr, values.data());
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "text/plain");
    std::string body;
    ippWriteIO(&body, write_string, 1, nullptr, r);
    ippDelete(r);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Records one connection until the client ends it, the listener stops or it has been quiet too
// long. It reads on after answering, so that bytes sent after the first request are recorded too.
void serve(request_listener* l, int fd) {
    std::string got;
    std::size_t index;
    {
        // Each connection keeps its index rather than a reference, since another thread's
        // emplace_back may move the elements of received.
        std::lock_guard<std::mutex> hold(l->lock);
        index = l->received.size();
        l->received.emplace_back();
    }
    bool answered = false;
    // Quiet polls add up over the whole connection, as data does not reset idle: 50 of them at 100
    // ms end it after about five seconds of silence in total.
    for (int idle = 0; !l->stop && idle < 50;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            ++idle;
            continue;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        {
            std::lock_guard<std::mutex> hold(l->lock);
            // The text so far is stored after each read, so a test can look at it while the
            // connection is still open.
            l->received[index] = got;
        }
        const std::size_t end = head_end(got);
        // A request is whole once the head, its four closing bytes and the announced body are in:
        // a head ending at 200 with a length of 50 needs 254 bytes. The head is passed with its
        // last line break, two bytes past end.
        if (l->answer && !answered && end != std::string::npos &&
            got.size() >= end + 4 + content_length(got.substr(0, end + 2))) {
            const std::string answer = text_only_answer(l->paper_sizes);
            answered = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
        }
    }
    close(fd);
}

// Counts before the first read, so a client that connects and sends nothing is counted as well.
void serve_counted(request_listener* l, int fd) {
    ++l->connections;
    serve(l, fd);
}

// Takes connections on listen_fd until *stop, each served on a thread of
// its own by serve(server, fd); returns once all are served.
template <class Server>
void accept_until_stopped(Server* server, int listen_fd, const std::atomic<bool>* stop, void (*serve)(Server*, int)) {
    std::vector<std::thread> served;
    while (!*stop) {
        pollfd p{listen_fd, POLLIN, 0};
        // The 50 ms limit is what lets the loop see *stop while no one connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) served.emplace_back(serve, server, fd);
    }
    // serve must itself end once the flag is set, or this join would wait on it.
    for (std::thread& t : served) t.join();
}

void listen_loop(request_listener* l) { accept_until_stopped(l, l->listen_fd, &l->stop, serve_counted); }

}  // namespace

// Listens on address (numeric) at a free port: *fd and *port, or false
// with why.
bool listen_at(const char* address, int* fd, int* port, std::string* why) {
    // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname then writes
    // the chosen port back into s.
    sockaddr_storage s{};
    socklen_t length;
    if (std::strchr(address, ':') != nullptr) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, address, &a->sin_addr);
        length = sizeof *a;
    }
    *fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int no = 0;
    // "::" takes IPv4 connections too, as v4-mapped ones.
    if (s.ss_family == AF_INET6) setsockopt(*fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&s), length) != 0 || listen(*fd, 16) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr*>(&s), &length) != 0) {
        *why = std::string("cannot listen on ") + address + ": " + std::strerror(errno);
        if (*fd >= 0) close(*fd);
        *fd = -1;
        return false;
    }
    *port = ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    return true;
}

// The socket already listens when this returns, so a client can connect even before the thread
// reaches its first accept. The thread keeps l, which must stay in place until it is stopped.
bool start_request_listener(request_listener* l, const char* address, std::string* why) {
    if (!listen_at(address, &l->listen_fd, &l->port, why)) return false;
    l->thread = std::thread(listen_loop, l);
    return true;
}

// The join comes before the close, so that the loop does not poll a descriptor number the system
// may have given to something else. A second call does nothing more, which lets the destructor
// follow an explicit stop.
void stop_request_listener(request_listener* l) {
    l->stop = true;
    if (l->thread.joinable()) l->thread.join();
    if (l->listen_fd >= 0) close(l->listen_fd);
    l->listen_fd = -1;
}

request_listener::~request_listener() { stop_request_listener(this); }

// Stops at the first thing wrong, so *requests then counts only the requests looked at up to
// there.
std::string only_one_good_post(request_listener& l, const std::string& resource, int* requests) {
    std::vector<std::string> all;
    {
        // Works on a copy, so the connection threads are not held up by the checks.
        std::lock_guard<std::mutex> hold(l.lock);
        all = l.received;
    }
    *requests = 0;
    std::string wrong;
    for (const std::string& got : all) {
        // A connection that sent nothing is not a request.
        if (got.empty()) continue;
        ++*requests;
        const std::size_t end = head_end(got);
        if (end == std::string::npos) return "a request with no end to its head: " + got.substr(0, 200);
        const std::string head = got.substr(0, end + 2);
        if (head.rfind("POST " + resource + " HTTP/1.1\r\n", 0) != 0) return "not the one POST: " + head;
        // Every header line a name, a colon and a value of printable bytes.
        for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
            const std::size_t line_end = head.find("\r\n", at);
            const std::string line = head.substr(at, line_end - at);
            if (line.find(':') == std::string::npos || line.find(':') == 0) return "a broken header line: " + line;
            for (unsigned char c : line) {
                if (c < 0x20 || c == 0x7f) return "a control byte in a header: " + line;
            }
            at = line_end + 2;
        }
        const std::size_t body_size = content_length(head);
        if (got.size() != end + 4 + body_size) return "more than one request's bytes: " + got.substr(end + 4 + body_size, 200);
        const std::string body = got.substr(end + 4);
        string_source source{&body, 0};
        ipp_t* request = ippNew();
        ipp_state_t state;
        // With an empty body read_source gives 0 at once, and the loop ends on the error state
        // rather than on data.
        while ((state = ippReadIO(&source, read_source, 1, nullptr, request)) != IPP_STATE_DATA &&
               state != IPP_STATE_ERROR) {
        }
        const bool asks = state == IPP_STATE_DATA && ippGetOperation(request) == IPP_OP_GET_PRINTER_ATTRIBUTES;
        ippDelete(request);
        if (!asks) return "a body that is not one Get-Printer-Attributes";
    }
    if (*requests > 1) return std::to_string(*requests) + " requests";
    return wrong;
}

// The descriptors in fds are the caller's to close, also after a failure. They must stay open as
// long as the port is to stay silent.
bool start_full_backlog(std::vector<int>* fds, int* port, std::string* why) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fds->push_back(listener);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        *why = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    *port = ntohs(a.sin_port);
    // Connections no one accepts fill the backlog; the next one's SYN is
    // dropped, as a far host that drops packets would.
    for (int k = 0; k < 8; ++k) {
        // Non-blocking, so that connect returns at once and the poll below decides whether it was
        // answered.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fds->push_back(fd);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLOUT, 0};
        // No event within 300 ms means this connect was left unanswered, so the backlog is full.
        // An answered one makes the socket writable, and the loop tries another, up to eight.
        if (poll(&p, 1, 300) == 0) return true;
    }
    *why = "the system answers every connect to a full backlog here";
    return false;
}

#include <gnutls/gnutls.h>

#include <ctime>

namespace {

int connect_backend(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The front's writes to a client that has gone fail rather than end the
// test with SIGPIPE: ktqprint drops its connections at its deadline.
ssize_t push_no_signal(gnutls_transport_ptr_t fd, const void* data, std::size_t n) {
    return send(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, n, MSG_NOSIGNAL);
}

// One connection: the handshake, then bytes both ways until either side
// ends or the front stops.
void relay(tls_front* f, int client) {
    gnutls_session_t session;
    gnutls_init(&session, GNUTLS_SERVER);
    gnutls_set_default_priority(session);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, f->credentials);
    gnutls_transport_set_int(session, client);
    gnutls_transport_set_push_function(session, push_no_signal);
    // Bounds the wait for a client that connects but does not finish its handshake; without it,
    // stopping the front could hang in the join.
    gnutls_handshake_set_timeout(session, 5000);
    int r;
    do {
        r = gnutls_handshake(session);
    } while (r < 0 && gnutls_error_is_fatal(r) == 0);
    // The plain server is reached only after a good handshake, so a client that refuses the
    // certificate causes no connection there.
    const int backend = r == 0 ? connect_backend(f->backend_port) : -1;
    while (backend >= 0 && !f->stop) {
        // Bytes GnuTLS has already decrypted no longer show on the socket, so a poll would wait
        // although there is data to pass on.
        if (gnutls_record_check_pending(session) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[16384];
                const ssize_t n = read(backend, buf, sizeof buf);
                if (n <= 0 || gnutls_record_send(session, buf, static_cast<std::size_t>(n)) < 0) break;
            }
            // With nothing from the client, gnutls_record_recv would block and hold up the
            // server's answers.
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        }
        char buf[16384];
        const ssize_t n = gnutls_record_recv(session, buf, sizeof buf);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        if (n <= 0 || send(backend, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (backend >= 0) close(backend);
    gnutls_deinit(session);
    close(client);
}

void front_loop(tls_front* f) { accept_until_stopped(f, f->listen_fd, &f->stop, relay); }

}  // namespace

bool start_tls_front(tls_front* f, int backend_port, const std::string& dir, std::string* why) {
    f->backend_port = backend_port;
    f->dir = dir;
    // The print library makes the certificate and its key, as a server's own.
    if (!cupsMakeServerCredentials(dir.c_str(), "localhost", 0, nullptr, std::time(nullptr) + 3600)) {
        *why = "no certificate could be made: " + std::string(cupsLastErrorString());
        return false;
    }
    gnutls_certificate_credentials_t credentials;
    gnutls_certificate_allocate_credentials(&credentials);
    // Stored before the files are loaded, so stop_tls_front frees it even when loading fails.
    f->credentials = credentials;
    const std::string crt = dir + "/localhost.crt";
    const std::string key = dir + "/localhost.key";
    if (gnutls_certificate_set_x509_key_file(credentials, crt.c_str(), key.c_str(), GNUTLS_X509_FMT_PEM) < 0) {
        *why = "the certificate made cannot be read";
        return false;
    }
    if (!listen_at("127.0.0.1", &f->listen_fd, &f->port, why)) return false;
    f->thread = std::thread(front_loop, f);
    return true;
}

// The credentials are freed after the join because the relay sessions use them. Clearing the
// pointer and the descriptor makes a repeated stop harmless.
void stop_tls_front(tls_front* f) {
    f->stop = true;
    if (f->thread.joinable()) f->thread.join();
    if (f->listen_fd >= 0) close(f->listen_fd);
    f->listen_fd = -1;
    if (f->credentials != nullptr) {
        gnutls_certificate_free_credentials(static_cast<gnutls_certificate_credentials_t>(f->credentials));
    }
    f->credentials = nullptr;
}

tls_front::~tls_front() { stop_tls_front(this); }
