#include "platform/host_print_question.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_threads.h"

int (*hpq_look_up)(const char* host, const char* service, const addrinfo* hints, addrinfo** found) = getaddrinfo;

// Ends, at the deadline, every wait the print library makes on the
// connections (a handshake, an answer that never comes or never ends):
// their sockets are shut and put out of use, and whatever it waits on or
// reads fails at once. The watch's thread reads the sockets under the lock; the questions
// add to them under it, and close them only once the thread has ended.
struct hpq_watch {
    host_handover handover;
    bool done = false;
    bool running = false;
    int64_t deadline_ns = 0;
    std::vector<int> sockets;
    pthread_t thread{};
};

namespace {

void* watch_deadline(void* arg) {
    auto* watch = static_cast<hpq_watch*>(arg);
    pthread_mutex_lock(&watch->handover.lock);
    if (!host_wait_until(watch->handover, watch->deadline_ns, &watch->done)) {
        // Shut, each wait ends at once; then each descriptor is made a
        // socket that was never connected, whose every read fails, since
        // the library's TLS reader reads a shut connection's end again and
        // again where its last error was one to try again after.
        const int dead = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int fd : watch->sockets) {
            shutdown(fd, SHUT_RDWR);
            if (dead >= 0) dup3(dead, fd, O_CLOEXEC);
        }
        if (dead >= 0) close(dead);
    }
    pthread_mutex_unlock(&watch->handover.lock);
    return nullptr;
}

void watch_socket(hpq_session& s, int fd) {
    if (s.watch == nullptr) {
        s.watch = std::make_unique<hpq_watch>();
        s.watch->deadline_ns = s.deadline_ns;
        s.watch->running = host_start_aside(watch_deadline, s.watch.get(), &s.watch->thread);
    }
    pthread_mutex_lock(&s.watch->handover.lock);
    s.watch->sockets.push_back(fd);
    pthread_mutex_unlock(&s.watch->handover.lock);
}

// A connection closed while the watch runs leaves its list first: its
// number may soon be another descriptor's, which the watch must not shut.
void close_watched(hpq_connection* c, hpq_session& s) {
    if (c->http != nullptr && s.watch != nullptr) {
        const int fd = httpGetFd(c->http);
        pthread_mutex_lock(&s.watch->handover.lock);
        std::erase(s.watch->sockets, fd);
        pthread_mutex_unlock(&s.watch->handover.lock);
    }
    hpq_close(c);
}

// A host's addresses, looked up where the name service may be slow: the
// lookup runs aside and is left to itself at the deadline. Whichever of
// the two sides lets go of the record last deletes it: the lookup when it
// was abandoned, the asker otherwise.
struct address_lookup {
    host_handover handover;
    bool done = false;
    bool abandoned = false;
    addrinfo* list = nullptr;
    std::string host;
    std::string service;
    addrinfo hints{};
};

void* look_up_aside(void* arg) {
    auto* lookup = static_cast<address_lookup*>(arg);
    addrinfo* found = nullptr;
    if (hpq_look_up(lookup->host.c_str(), lookup->service.c_str(), &lookup->hints, &found) != 0) found = nullptr;
    pthread_mutex_lock(&lookup->handover.lock);
    if (lookup->abandoned) {
        pthread_mutex_unlock(&lookup->handover.lock);
        if (found != nullptr) freeaddrinfo(found);
        delete lookup;
        return nullptr;
    }
    lookup->list = found;
    lookup->done = true;
    pthread_cond_signal(&lookup->handover.wake);
    pthread_mutex_unlock(&lookup->handover.lock);
    return nullptr;
}

// Reads an answer through another reader, no more of it than an answer
// may take. The IPP reader takes a short read as the end of the answer,
// while a connection hands an answer over in pieces (a TLS record at a
// time, what a slow server has sent so far): each read is made whole.
struct capped_reader {
    ipp_iocb_t read;
    void* source;
    std::size_t taken;
};

ssize_t read_capped(void* data, ipp_uchar_t* buffer, std::size_t n) {
    auto* r = static_cast<capped_reader*>(data);
    if (r->taken >= hpq_most_answer_bytes) return -1;
    const std::size_t want = std::min(n, hpq_most_answer_bytes - r->taken);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t more = r->read(r->source, buffer + got, want - got);
        if (more <= 0) {
            if (got == 0) return more;
            break;
        }
        got += static_cast<std::size_t>(more);
    }
    r->taken += got;
    return static_cast<ssize_t>(got);
}

ssize_t read_http(void* data, ipp_uchar_t* buffer, std::size_t n) {
    return httpRead2(static_cast<http_t*>(data), reinterpret_cast<char*>(buffer), n);
}

// Whether the head of the answer now coming on a plain TCP connection ends
// within hpq_most_head_bytes. The print library keeps the values of the
// fields it knows however long they grow (a field that may come more than
// once is joined into one), so the head is looked at where it waits
// unread, before the library reads it: the socket shows it (peeked) once
// it has come whole, or once as much as a head may take has come. Over TLS
// only the library can read the head; a socket's path is our own
// scheduler's.
bool head_ends_in_time(http_t* http, const hpq_session& s) {
    const int fd = httpGetFd(http);
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    if (httpIsEncrypted(http) || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
        peer.ss_family == AF_LOCAL) {
        return true;
    }
    // Bytes the library has already taken from the socket are not to be
    // seen there: an answer that comes with them is no answer.
    if (httpGetReady(http) != 0) return false;
    std::vector<char> head(hpq_most_head_bytes);
    bool ends = false;
    ssize_t seen = 0;  // bytes looked through already
    for (;;) {
        const ssize_t n = recv(fd, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            ends = true;  // the server closed: the library finds no answer
            break;
        }
        if (n > 0) {
            // A blank line may end across what came before and what came now.
            const auto from = head.begin() + (seen > 3 ? seen - 3 : 0);
            const auto end = head.begin() + n;
            const std::string_view blank = "\r\n\r\n", bare_blank = "\n\n";
            if (std::search(from, end, blank.begin(), blank.end()) != end ||
                std::search(from, end, bare_blank.begin(), bare_blank.end()) != end) {
                ends = true;
                break;
            }
            seen = n;
            if (static_cast<std::size_t>(n) == head.size()) break;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ends = true;  // the library meets the same failure and says so
            break;
        }
        // Ready only once more than what has come is there.
        const int more = n > 0 ? static_cast<int>(n) + 1 : 1;
        setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &more, sizeof more);
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        const int left = hpq_ms_left(s);
        if (left <= 0 || poll(&p, 1, left) == 0) break;
        // A server that has closed sends no more: what came is the whole
        // head there is, and the library finds it no answer. (Closed, the
        // socket is ready whatever the bytes waiting.)
        if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            ends = true;
            break;
        }
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    return ends;
}

}  // namespace

hpq_session::hpq_session() = default;

hpq_session::~hpq_session() { hpq_stop_watch(*this); }

void hpq_stop_watch(hpq_session& s) {
    hpq_watch* watch = s.watch.get();
    if (watch == nullptr) return;
    pthread_mutex_lock(&watch->handover.lock);
    watch->done = true;
    pthread_cond_signal(&watch->handover.wake);
    pthread_mutex_unlock(&watch->handover.lock);
    if (watch->running) pthread_join(watch->thread, nullptr);
    s.watch = nullptr;
}

int hpq_ms_left(const hpq_session& s) {
    const int64_t left = (s.deadline_ns - host_monotonic_ns()) / 1000000;
    return left > 0 ? static_cast<int>(left) : 0;
}

addrinfo* hpq_addresses(const std::string& host, int port, const hpq_session& s) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) return list;
    // No lookup is begun that would be left at once.
    if (hpq_ms_left(s) <= 0) return nullptr;
    hints.ai_flags = AI_NUMERICSERV;
    auto* lookup = new address_lookup;
    lookup->host = host;
    lookup->service = service;
    lookup->hints = hints;
    if (!host_start_aside(look_up_aside, lookup, nullptr)) {
        delete lookup;
        return nullptr;
    }
    pthread_mutex_lock(&lookup->handover.lock);
    if (!host_wait_until(lookup->handover, s.deadline_ns, &lookup->done)) {
        lookup->abandoned = true;
        pthread_mutex_unlock(&lookup->handover.lock);
        return nullptr;
    }
    pthread_mutex_unlock(&lookup->handover.lock);
    addrinfo* found = lookup->list;
    delete lookup;
    return found;
}

bool hpq_connect(hpq_connection* c, const char* address, int port, bool secure, hpq_session& s) {
    // Plain first, so that the watch has the socket before a handshake,
    // which may wait as long as the other side likes; the connect itself
    // the library bounds by the time left.
    const int left = hpq_ms_left(s);
    // A watch that could not be started stays so: no connection is made for nothing.
    if (left <= 0 || (s.watch != nullptr && !s.watch->running)) return false;
    c->http = httpConnect2(address, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, left, nullptr);
    if (c->http == nullptr) return false;
    watch_socket(s, httpGetFd(c->http));
    // Without the watch nothing would end a handshake or an answer that
    // never ends: no question is asked then.
    if (!s.watch->running || hpq_ms_left(s) <= 0 ||
        (secure && httpEncryption(c->http, HTTP_ENCRYPTION_ALWAYS) != 0)) {
        close_watched(c, s);
        return false;
    }
    return true;
}

void hpq_close(hpq_connection* c) {
    if (c->http != nullptr) httpClose(c->http);
    c->http = nullptr;
}

ipp_t* hpq_read_answer(ipp_iocb_t read, void* source) {
    ipp_t* answer = ippNew();
    capped_reader reader{read, source, 0};
    ipp_state_t state;
    while ((state = ippReadIO(&reader, read_capped, 1, nullptr, answer)) != IPP_STATE_DATA &&
           state != IPP_STATE_ERROR) {
    }
    if (state != IPP_STATE_DATA || ippGetStatusCode(answer) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(answer);
        return nullptr;
    }
    return answer;
}

ipp_t* hpq_ask(hpq_connection* c, const char* host, const char* resource, ipp_t* request, hpq_session& s) {
    http_t* http = c->http;
    if (http == nullptr) return nullptr;
    if (httpGetState(http) != HTTP_STATE_WAITING) httpFlush(http);
    httpClearFields(http);
    // The library brackets an IPv6 address here; a socket's Host is its own.
    if (host[0] != '\0') httpSetField(http, HTTP_FIELD_HOST, host);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, ippLength(request));
    bool good = hpq_ms_left(s) > 0 && httpPost(http, resource) == 0;
    ipp_state_t state = IPP_STATE_IDLE;
    while (good && (state = ippWrite(http, request)) != IPP_STATE_DATA) good = state != IPP_STATE_ERROR;
    http_status_t status = HTTP_STATUS_ERROR;
    for (int interim = 0;
         good && head_ends_in_time(http, s) && (status = httpUpdate(http)) == HTTP_STATUS_CONTINUE;) {
        good = ++interim <= hpq_most_interim;
    }
    ipp_t* answer = nullptr;
    if (good && status == HTTP_STATUS_OK) {
        answer = hpq_read_answer(read_http, http);
        if (answer != nullptr && hpq_ms_left(s) <= 0) {
            ippDelete(answer);
            answer = nullptr;
        }
    }
    // A connection that failed, or that the server ends, is made afresh
    // for the next question (counted), never mended by the library, whose
    // own reconnect would wait past the deadline.
    if (answer == nullptr || strcasecmp(httpGetField(http, HTTP_FIELD_CONNECTION), "close") == 0) close_watched(c, s);
    return answer;
}
