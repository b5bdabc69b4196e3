#include "platform/host_print_kind.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The monotonic clock, read here rather than through the C++ library's
// steady clock, whose one function would tie the program to that library
// where a distribution links it as a shared one.
struct kind_clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<kind_clock>;
    static time_point now() noexcept {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// How far a queue that forwards to another may lead before it is given up.
constexpr int most_forwards = 4;
// How many printers one decision may ask about, hops and class members
// together: a class of thousands is text, not thousands of questions.
constexpr int most_questions = 16;
// How many connections one server gets in one decision: one kept open,
// a fresh one where it closed it.
constexpr int most_connections = 3;
// The most an answer may take, headers and attributes together, and the
// most of it that may be headers; more is an answer that never ends.
constexpr std::size_t most_answer_bytes = 256 * 1024;
constexpr std::size_t most_header_bytes = 16 * 1024;
// Interim answers ("100 Continue") a question may get before its answer.
constexpr int most_interim = 4;

// The schemes of a device that is another IPP printer or scheduler, and
// those of them that are asked over TLS.
constexpr const char* forwarding_schemes[] = {"ipp", "ipps", "http", "https"};
constexpr const char* secure_schemes[] = {"ipps", "https"};

// What a queue is asked to tell what it is: what it forwards to, its
// members, what it takes, whether it knows paper.
constexpr const char* kind_attributes[] = {"printer-type", "device-uri", "member-uris", "document-format-supported",
                                           "media-supported"};

// A server asked in this decision and its connection, kept open between
// questions.
struct kind_server {
    std::string host;  // a name or an address; a path only for the local scheduler
    int port = 0;
    bool secure = false;     // asked over TLS, through the print library
    bool outward = false;    // named by another server: never this machine
    int fd = -1;             // a plain connection
    http_t* tls = nullptr;   // a secure one
    int connections = 0;
};

// A point of the steady clock as the monotonic clock's time, which a
// condition's timed wait takes.
timespec monotonic_at(kind_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// A lock and a condition whose timed waits run on the monotonic clock,
// as the deadline does. The threads of this file use them, not the C++
// library's, so that the program carries no exception machinery.
struct kind_signal {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake;
    kind_signal() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&wake, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~kind_signal() {
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&lock);
    }
    kind_signal(const kind_signal&) = delete;
    kind_signal& operator=(const kind_signal&) = delete;
};

// Waits, the lock held, until done says so or the deadline passes; true
// when done said so.
template <class Done>
bool wait_until(kind_signal& s, kind_clock::time_point deadline, Done done) {
    const timespec at = monotonic_at(deadline);
    while (!done()) {
        if (pthread_cond_timedwait(&s.wake, &s.lock, &at) == ETIMEDOUT) return done();
    }
    return true;
}

// Runs work on a thread of its own: joinable into *thread when it is not
// null, else left to end by itself. False when no thread can be had.
template <class Work>
bool run_aside(Work work, pthread_t* thread) {
    Work* held = new Work(std::move(work));
    pthread_t t;
    const auto run = [](void* arg) -> void* {
        Work* w = static_cast<Work*>(arg);
        (*w)();
        delete w;
        return nullptr;
    };
    if (pthread_create(&t, nullptr, run, held) != 0) {
        delete held;
        return false;
    }
    if (thread != nullptr) {
        *thread = t;
    } else {
        pthread_detach(t);
    }
    return true;
}

// Ends, at the deadline, every wait and every endless read on the secure
// connections, whose reading the print library does: their sockets are
// shut, and whatever it waits on or reads fails at once. The watch's
// thread reads the sockets under the lock; the decision adds to them under
// it, and closes them only once the thread has ended.
struct deadline_watch {
    kind_signal signal;
    bool done = false;
    bool running = false;
    std::vector<int> sockets;
    pthread_t thread{};
};

// One decision: its deadline, the servers and printers it has asked.
struct kind_walk {
    kind_clock::time_point deadline;
    std::vector<kind_server> servers;  // the first is the local scheduler
    std::vector<std::string> asked;    // every printer asked, to see a loop
    int questions = 0;
    std::unique_ptr<deadline_watch> watch;  // once a secure connection is made
};

void watch_socket(kind_walk& w, int fd) {
    if (w.watch == nullptr) {
        w.watch = std::make_unique<deadline_watch>();
        deadline_watch* watch = w.watch.get();
        const kind_clock::time_point deadline = w.deadline;
        watch->running = run_aside(
            [watch, deadline] {
                pthread_mutex_lock(&watch->signal.lock);
                if (!wait_until(watch->signal, deadline, [watch] { return watch->done; })) {
                    for (int socket_fd : watch->sockets) shutdown(socket_fd, SHUT_RDWR);
                }
                pthread_mutex_unlock(&watch->signal.lock);
            },
            &watch->thread);
    }
    pthread_mutex_lock(&w.watch->signal.lock);
    w.watch->sockets.push_back(fd);
    pthread_mutex_unlock(&w.watch->signal.lock);
}

// Stops the watch before the sockets it knows are closed, so that it never
// shuts a socket that has become another.
void end_watch(kind_walk& w) {
    if (w.watch == nullptr) return;
    pthread_mutex_lock(&w.watch->signal.lock);
    w.watch->done = true;
    pthread_cond_signal(&w.watch->signal.wake);
    pthread_mutex_unlock(&w.watch->signal.lock);
    if (w.watch->running) pthread_join(w.watch->thread, nullptr);
    w.watch = nullptr;
}

int ms_left(const kind_walk& w) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - kind_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for fd to be ready for events until the deadline; other signals
// than those that end the run only restart the wait.
bool wait_ready(int fd, short events, const kind_walk& w) {
    for (;;) {
        const int left = ms_left(w);
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, left);
        if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r == 0 || errno != EINTR) return false;
    }
}

// A host's addresses, looked up where the name service may be slow: the
// lookup runs aside and is left to itself at the deadline. Whichever of
// the two sides lets go of the record last deletes it: the lookup when it
// was abandoned, the asker otherwise.
struct address_lookup {
    kind_signal signal;
    bool done = false;
    bool abandoned = false;
    addrinfo* list = nullptr;
    std::string host;
    std::string service;
    addrinfo hints{};
};

addrinfo* look_up(const std::string& host, int port, const kind_walk& w) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) return list;
    hints.ai_flags = AI_NUMERICSERV;
    auto* lookup = new address_lookup;
    lookup->host = host;
    lookup->service = service;
    lookup->hints = hints;
    const bool started = run_aside(
        [lookup] {
            addrinfo* found = nullptr;
            if (getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &lookup->hints, &found) != 0) found = nullptr;
            pthread_mutex_lock(&lookup->signal.lock);
            if (lookup->abandoned) {
                pthread_mutex_unlock(&lookup->signal.lock);
                if (found != nullptr) freeaddrinfo(found);
                delete lookup;
                return;
            }
            lookup->list = found;
            lookup->done = true;
            pthread_cond_signal(&lookup->signal.wake);
            pthread_mutex_unlock(&lookup->signal.lock);
        },
        nullptr);
    if (!started) {
        delete lookup;
        return nullptr;
    }
    pthread_mutex_lock(&lookup->signal.lock);
    if (!wait_until(lookup->signal, w.deadline, [lookup] { return lookup->done; })) {
        lookup->abandoned = true;
        pthread_mutex_unlock(&lookup->signal.lock);
        return nullptr;
    }
    pthread_mutex_unlock(&lookup->signal.lock);
    addrinfo* found = lookup->list;
    delete lookup;
    return found;
}

// Whether an address is this machine's own: loopback, or "any", which
// reaches it too.
bool is_this_machine(const sockaddr* addr) {
    if (addr->sa_family == AF_INET) {
        const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
        return (a >> 24) == 127 || a == INADDR_ANY;
    }
    if (addr->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) return a.s6_addr[12] == 127 || std::memcmp(a.s6_addr + 12, "\0\0\0\0", 4) == 0;
        return IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a);
    }
    return true;
}

// The first of a server's addresses it may be reached at: for one that
// another server named, none of this machine's own.
const addrinfo* reachable(const addrinfo* list, const kind_server& s) {
    while (list != nullptr && s.outward && is_this_machine(list->ai_addr)) list = list->ai_next;
    return list;
}

int connect_within(const sockaddr* addr, socklen_t len, const kind_walk& w) {
    const int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int error = 0;
    socklen_t error_len = sizeof error;
    if (connect(fd, addr, len) == 0 ||
        (errno == EINPROGRESS && wait_ready(fd, POLLOUT, w) &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_len) == 0 && error == 0)) {
        return fd;
    }
    close(fd);
    return -1;
}

// Opens the server's connection unless it is open: false when it cannot
// be had in time, or the server has had its connections.
bool open_server(kind_server& s, const kind_walk& w) {
    if (s.fd >= 0) return true;
    if (s.connections >= most_connections) return false;
    ++s.connections;
    if (s.host[0] == '/') {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (s.host.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, s.host.c_str(), s.host.size() + 1);
        s.fd = connect_within(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, w);
        return s.fd >= 0;
    }
    addrinfo* list = look_up(s.host, s.port, w);
    for (const addrinfo* a = reachable(list, s); a != nullptr && s.fd < 0; a = reachable(a->ai_next, s)) {
        s.fd = connect_within(a->ai_addr, a->ai_addrlen, w);
    }
    if (list != nullptr) freeaddrinfo(list);
    return s.fd >= 0;
}

void close_server(kind_server& s) {
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    if (s.tls != nullptr) httpClose(s.tls);
    s.tls = nullptr;
}

bool send_all(int fd, const std::string& bytes, const kind_walk& w) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, w)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads more of an answer into *got: false at the deadline, at the size
// bound, when the server closed or failed.
bool read_more(int fd, std::string* got, const kind_walk& w) {
    if (got->size() >= most_answer_bytes) return false;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, most_answer_bytes - got->size()), 0);
        if (n > 0) {
            got->append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR) || !wait_ready(fd, POLLIN, w)) return false;
    }
}

// The value of a header field in an answer's head, "" when it has none.
std::string header_field(const std::string& head, const char* name) {
    const std::size_t n = std::strlen(name);
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();
         at = head.find("\r\n", at + 2)) {
        const std::size_t line = at + 2;
        if (head.size() - line > n && strncasecmp(head.c_str() + line, name, n) == 0 && head[line + n] == ':') {
            const std::size_t from = head.find_first_not_of(" \t", line + n + 1);
            const std::size_t to = head.find("\r\n", line);
            return from < to ? head.substr(from, to - from) : "";
        }
    }
    return "";
}

// Decodes a chunked body that starts at from in *got, reading on as it
// needs: the body, or false at any bound.
bool read_chunked(int fd, std::string* got, std::size_t from, std::string* body, const kind_walk& w) {
    for (;;) {
        std::size_t line_end;
        while ((line_end = got->find("\r\n", from)) == std::string::npos) {
            if (!read_more(fd, got, w)) return false;
        }
        char* end = nullptr;
        const unsigned long size = std::strtoul(got->c_str() + from, &end, 16);
        if (end == got->c_str() + from || size > most_answer_bytes) return false;
        from = line_end + 2;
        if (size == 0) return true;
        while (got->size() < from + size + 2) {
            if (!read_more(fd, got, w)) return false;
        }
        body->append(*got, from, size);
        from += size + 2;
    }
}

struct string_reader {
    const std::string* bytes;
    std::size_t at;
};

ssize_t read_string(void* data, ipp_uchar_t* buffer, std::size_t n) {
    auto* r = static_cast<string_reader*>(data);
    const std::size_t take = std::min(n, r->bytes->size() - r->at);
    std::memcpy(buffer, r->bytes->data() + r->at, take);
    r->at += take;
    return static_cast<ssize_t>(take);
}

ssize_t write_string(void* data, ipp_uchar_t* buffer, std::size_t n) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
}

// One question over the server's connection, answered as plain HTTP that
// ktqprint reads itself: no password is asked for or sent (an answer
// that wants one is no answer), no redirect is followed, and the answer
// is read only up to its bounds. Null when there is no good answer.
ipp_t* ask_over(kind_server& s, const std::string& resource, ipp_t* request, kind_walk& w) {
    std::string body;
    ippWriteIO(&body, write_string, 1, nullptr, request);
    // An IPv6 address stands in brackets before its port.
    const std::string name = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
    const std::string host = s.host[0] == '/' ? std::string("localhost") : name + ":" + std::to_string(s.port);
    const std::string head = "POST " + resource + " HTTP/1.1\r\nHost: " + host +
                             "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    if (!open_server(s, w) || !send_all(s.fd, head + body, w)) {
        close_server(s);
        return nullptr;
    }
    std::string got;
    std::size_t head_end = 0;
    int status = 0;
    for (int interim = 0;;) {
        head_end = got.find("\r\n\r\n");
        if (head_end == std::string::npos) {
            if (got.size() > most_header_bytes || !read_more(s.fd, &got, w)) break;
            continue;
        }
        status = std::strncmp(got.c_str(), "HTTP/1.", 7) == 0 && got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
        if (status < 100 || status >= 200 || ++interim > most_interim) break;
        got.erase(0, head_end + 4);
        status = 0;
    }
    std::string answer;
    bool whole = false;
    bool keep = false;
    if (status == 200) {
        const std::string fields = got.substr(0, head_end + 2);
        const std::string length = header_field(fields, "Content-Length");
        const std::size_t from = head_end + 4;
        keep = strcasecmp(header_field(fields, "Connection").c_str(), "close") != 0;
        if (strcasecmp(header_field(fields, "Transfer-Encoding").c_str(), "chunked") == 0) {
            whole = read_chunked(s.fd, &got, from, &answer, w);
        } else if (!length.empty()) {
            const std::size_t n = std::strtoul(length.c_str(), nullptr, 10);
            while (n <= most_answer_bytes && got.size() < from + n && read_more(s.fd, &got, w)) {
            }
            whole = got.size() == from + n;
            if (whole) answer = got.substr(from);
        } else {
            // The answer ends where the server closes.
            while (read_more(s.fd, &got, w)) {
            }
            whole = got.size() < most_answer_bytes && ms_left(w) > 0;
            if (whole) answer = got.substr(from);
            keep = false;
        }
    }
    if (!whole || !keep) close_server(s);
    if (!whole) return nullptr;
    ipp_t* response = ippNew();
    string_reader reader{&answer, 0};
    ipp_state_t state;
    while ((state = ippReadIO(&reader, read_string, 1, nullptr, response)) != IPP_STATE_DATA &&
           state != IPP_STATE_ERROR) {
    }
    if (state != IPP_STATE_DATA || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

// Reads an answer through the print library, no more of it than an answer
// may take.
struct capped_reader {
    http_t* http;
    std::size_t taken;
};

ssize_t read_capped(void* data, ipp_uchar_t* buffer, std::size_t n) {
    auto* r = static_cast<capped_reader*>(data);
    if (r->taken >= most_answer_bytes) return -1;
    const ssize_t got = httpRead2(r->http, reinterpret_cast<char*>(buffer), std::min(n, most_answer_bytes - r->taken));
    if (got > 0) r->taken += static_cast<std::size_t>(got);
    return got;
}

// One question over TLS, which the print library speaks: the deadline's
// watch ends its waits and endless reads, the answer is read only up to
// its bound, and no password is asked for or sent (the library's request
// calls, which would, are not used).
ipp_t* ask_secure(kind_server& s, const std::string& resource, ipp_t* request, kind_walk& w) {
    if (s.tls == nullptr) {
        if (s.connections >= most_connections) return nullptr;
        ++s.connections;
        // The address looked up within the deadline, and the connection
        // made plain first, so that the watch has the socket before the
        // TLS handshake, which may wait as long as the other side likes.
        addrinfo* list = look_up(s.host, s.port, w);
        char address[NI_MAXHOST] = "";
        const addrinfo* first = reachable(list, s);
        const bool found = first != nullptr && getnameinfo(first->ai_addr, first->ai_addrlen, address, sizeof address,
                                                           nullptr, 0, NI_NUMERICHOST) == 0;
        if (list != nullptr) freeaddrinfo(list);
        if (!found || ms_left(w) <= 0) return nullptr;
        s.tls = httpConnect2(address, s.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, ms_left(w), nullptr);
        if (s.tls == nullptr) return nullptr;
        watch_socket(w, httpGetFd(s.tls));
        if (ms_left(w) <= 0 || httpEncryption(s.tls, HTTP_ENCRYPTION_ALWAYS) != 0) {
            close_server(s);
            return nullptr;
        }
    }
    http_t* http = s.tls;
    if (httpGetState(http) != HTTP_STATE_WAITING) httpFlush(http);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, ippLength(request));
    bool good = ms_left(w) > 0 && httpPost(http, resource.c_str()) == 0;
    ipp_state_t state = IPP_STATE_IDLE;
    while (good && (state = ippWrite(http, request)) != IPP_STATE_DATA) good = state != IPP_STATE_ERROR;
    http_status_t status = HTTP_STATUS_ERROR;
    for (int interim = 0; good && (status = httpUpdate(http)) == HTTP_STATUS_CONTINUE;) good = ++interim <= most_interim;
    ipp_t* response = nullptr;
    if (good && status == HTTP_STATUS_OK) {
        response = ippNew();
        capped_reader reader{http, 0};
        while ((state = ippReadIO(&reader, read_capped, 1, nullptr, response)) != IPP_STATE_DATA &&
               state != IPP_STATE_ERROR) {
        }
        if (state != IPP_STATE_DATA || ms_left(w) <= 0 ||
            ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
            ippDelete(response);
            response = nullptr;
        }
    }
    if (response == nullptr) close_server(s);
    return response;
}

bool has_value(ipp_attribute_t* attr, bool (*wanted)(const char*)) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
        if (wanted(ippGetString(attr, i, nullptr))) return true;
    }
    return false;
}

bool one_of(const char* scheme, const auto& schemes) {
    return std::any_of(std::begin(schemes), std::end(schemes), [&](const char* s) { return std::strcmp(scheme, s) == 0; });
}

// A printer's address, parted.
struct printer_address {
    char scheme[32];
    char host[256];
    char resource[1024];
    int port;
};

bool part_address(const char* uri, printer_address* a) {
    char user[256];
    return uri != nullptr && httpSeparateURI(HTTP_URI_CODING_ALL, uri, a->scheme, sizeof a->scheme, user, sizeof user,
                                             a->host, sizeof a->host, &a->port, a->resource,
                                             sizeof a->resource) >= HTTP_URI_STATUS_OK;
}

// The attributes of the printer at uri, asked of the server the walk
// knows as server; null when it cannot be asked (bounds, a loop) or
// does not answer well.
ipp_t* ask_printer(kind_walk& w, std::size_t server, const char* uri) {
    printer_address a;
    if (!part_address(uri, &a) || ++w.questions > most_questions ||
        std::find(w.asked.begin(), w.asked.end(), uri) != w.asked.end()) {
        return nullptr;
    }
    w.asked.push_back(uri);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // The user's name goes only to the local scheduler, which asks for it.
    if (server == 0) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kind_attributes)), nullptr, kind_attributes);
    kind_server& s = w.servers[server];
    const std::string resource = a.resource[0] != '\0' ? a.resource : "/";
    ipp_t* response = s.secure ? ask_secure(s, resource, request, w) : ask_over(s, resource, request, w);
    ippDelete(request);
    return response;
}

// The server a forwarding queue's device names, added to the walk: none
// (SIZE_MAX) for a device that leads nowhere a question may go. From a
// remote answer, only a network host that is not this machine: never a
// socket path, never loopback.
std::size_t forward_server(kind_walk& w, const printer_address& a, bool from_local) {
    if (!one_of(a.scheme, forwarding_schemes) || a.host[0] == '\0' || (!from_local && a.host[0] == '/')) {
        return SIZE_MAX;
    }
    const bool secure = one_of(a.scheme, secure_schemes);
    const int port = a.port > 0 ? a.port : 631;
    for (std::size_t k = 1; k < w.servers.size(); ++k) {
        const kind_server& s = w.servers[k];
        if (s.host == a.host && s.port == port && s.secure == secure && s.outward == !from_local) return k;
    }
    w.servers.push_back({.host = a.host, .port = port, .secure = secure, .outward = !from_local});
    return w.servers.size() - 1;
}

bool takes_raw(ipp_t* attrs) {
    return has_value(ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE),
                     [](const char* f) { return strcasecmp(f, "application/vnd.cups-raw") == 0; });
}

hpk_verdict judge(kind_walk& w, ipp_t* attrs, std::size_t server, int forwards);

// A queue with no driver that hands its jobs to another IPP printer: what
// that printer takes. One that cannot be asked is taken to want text.
hpk_verdict judge_forward(kind_walk& w, const char* device, std::size_t server, int forwards) {
    printer_address a;
    if (forwards >= most_forwards || !part_address(device, &a)) return {};
    const std::size_t next = forward_server(w, a, server == 0);
    if (next == SIZE_MAX) return {};
    ipp_t* remote = ask_printer(w, next, device);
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
            // A remote class's members are asked of the server that named them.
            ipp_t* member = ask_printer(w, server, ippGetString(members, i, nullptr));
            const hpk_verdict v = member != nullptr ? judge(w, member, server, forwards) : hpk_verdict{};
            ippDelete(member);
            all.exact = v.exact;
            all.over_ipp = all.over_ipp || v.over_ipp;
        }
        if (!all.exact) all.over_ipp = false;
        return all;
    }
    const char* device = ippGetString(ippFindAttribute(attrs, "device-uri", IPP_TAG_URI), 0, nullptr);
    printer_address a;
    const bool forwarding = part_address(device, &a) && one_of(a.scheme, forwarding_schemes);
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

hpk_verdict hpk_decide(ipp_t* attrs) {
    kind_walk w;
    w.deadline = kind_clock::now() + std::chrono::milliseconds(hpk_decision_ms);
    w.servers.push_back({.host = cupsServer(), .port = ippPort()});
    const hpk_verdict v = judge(w, attrs, 0, 0);
    end_watch(w);
    for (kind_server& s : w.servers) close_server(s);
    return v;
}
