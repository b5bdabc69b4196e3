// A TCP port of 127.0.0.1 between the clients and the scheduler's own TCP
// port that passes everything until a client sends the marker, then
// passes nothing more from that client (it is still read, so the client
// hands over its whole request and waits for an answer that never comes).
// Other connections pass whole: a request made afresh reaches the
// scheduler. Over TCP the scheduler cannot see who the user is, so it
// asks for a password where its policy wants one.
#pragma once
#include <atomic>
#include <string>
#include <thread>

struct tcp_stall_proxy {
    int port = 0;  // where the clients connect
    int target = 0;
    std::string marker;
    // At the marker the client's connection is cut instead, both ways, as
    // a link that goes down in the middle of a request.
    bool cut = false;
    std::atomic<bool> stalled{false};
    // The stalled client has sent the end of its chunked request.
    std::atomic<bool> client_waiting{false};
    std::atomic<bool> stop{false};
    int listen_fd = -1;
    std::thread thread;
    ~tcp_stall_proxy();  // stops it, whatever a test left undone
};
bool start_tcp_stall_proxy(tcp_stall_proxy* p, int target_port, const std::string& marker, bool cut = false);
void stop_tcp_stall_proxy(tcp_stall_proxy* p);
