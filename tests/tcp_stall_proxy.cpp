/*
 * Relays TCP between clients and a target port on loopback, and can freeze or cut a link once its
 * client's bytes contain a marker. One background thread runs the poll loop and owns the links; it
 * shares the proxy struct with the caller, who reads progress through the atomic flags. Start sets
 * the plain fields before that thread exists, and stop joins it before the listening socket is
 * closed.
 */
#include "tests/tcp_stall_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

struct link {
    int client = -1;
    int server = -1;
    bool stalled = false;
    std::string seen;  // what the client sent, for the marker and the request's end
};

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A side that has gone (ktqprint ended by a signal) fails the write, and
// ends no test by SIGPIPE.
bool send_whole(int fd, const char* bytes, std::size_t n) {
    // A short write counts as failure too, so the link is dropped rather than carried on with
    // bytes missing.
    return send(fd, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

void close_link(link* l) {
    close(l->client);
    close(l->server);
    // A client of -1 is the mark by which serve later erases the link.
    l->client = l->server = -1;
}

// Passes what one side sent to the other; false when the link is done.
bool pass(tcp_stall_proxy* p, link* l, bool from_client) {
    char buf[16384];
    const ssize_t n = read(from_client ? l->client : l->server, buf, sizeof buf);
    if (n <= 0) return false;
    if (!from_client) return send_whole(l->client, buf, static_cast<std::size_t>(n));
    l->seen.append(buf, static_cast<std::size_t>(n));
    if (l->stalled) {
        // The tail is compared in the collected bytes, not in this read, so a terminator split
        // over two reads is still found.
        if (l->seen.size() >= 5 && l->seen.compare(l->seen.size() - 5, 5, "0\r\n\r\n") == 0) p->client_waiting = true;
        return true;
    }
    const std::size_t at = l->seen.find(p->marker);
    if (at == std::string::npos) return send_whole(l->server, buf, static_cast<std::size_t>(n));
    // Up to the marker's start, and nothing after; the marker may have
    // begun in an earlier read, all of which has been passed.
    const std::size_t read_from = l->seen.size() - static_cast<std::size_t>(n);
    // With 100 bytes seen earlier, a marker at 130 lets 30 bytes of this read through; one at 98
    // began in the earlier read, so nothing of this one goes on.
    const std::size_t before = at > read_from ? at - read_from : 0;
    l->stalled = true;
    p->stalled = true;
    if (p->cut) return false;
    return before == 0 || send_whole(l->server, buf, before);
}

void serve(tcp_stall_proxy* p) {
    std::vector<link> links;
    while (!p->stop) {
        std::vector<pollfd> fds = {{p->listen_fd, POLLIN, 0}};
        for (const link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        // The 50 ms limit lets the loop notice stop even when no socket has traffic.
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        for (std::size_t i = 0; i < links.size(); ++i) {
            link& l = links[i];
            // Link i has its client at fds[1 + 2i] and its server at fds[2 + 2i], so link 2 uses 5
            // and 6. A hang-up is read as well, since the read returning 0 is what ends the link.
            const bool ok = (!(fds[1 + 2 * i].revents & (POLLIN | POLLHUP)) || pass(p, &l, true)) &&
                            (!(fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) || pass(p, &l, false));
            if (!ok) close_link(&l);
        }
        // Erasing waits until the loop is over, because removing a link earlier would shift the
        // later ones away from their poll entries.
        std::erase_if(links, [](const link& l) { return l.client < 0; });
        if (fds[0].revents & POLLIN) {
            link l;
            l.client = accept4(p->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            l.server = l.client >= 0 ? connect_to(p->target) : -1;
            if (l.server >= 0) {
                links.push_back(l);
            } else {
                close_link(&l);
            }
        }
    }
    for (link& l : links) close_link(&l);
}

}  // namespace

bool start_tcp_stall_proxy(tcp_stall_proxy* p, int target_port, const std::string& marker, bool cut) {
    p->cut = cut;
    p->target = target_port;
    p->marker = marker;
    p->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one and getsockname reports it.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(p->listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(p->listen_fd, 16) != 0 || getsockname(p->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(p->listen_fd);
        p->listen_fd = -1;
        return false;
    }
    p->port = ntohs(addr.sin_port);
    // The thread keeps this pointer and reads the marker, target and cut without a lock, so the
    // struct must stay in place and those fields unchanged until the join.
    p->thread = std::thread(serve, p);
    return true;
}

// A repeated call does nothing more: the thread is no longer joinable and the descriptor is
// already -1.
void stop_tcp_stall_proxy(tcp_stall_proxy* p) {
    p->stop = true;
    if (p->thread.joinable()) p->thread.join();
    if (p->listen_fd >= 0) close(p->listen_fd);
    p->listen_fd = -1;
}

// Destroying a std::thread that is still joinable would terminate the program, so the join has to
// happen here.
tcp_stall_proxy::~tcp_stall_proxy() { stop_tcp_stall_proxy(this); }
