// Listeners that stand where a hostile answer leads: they keep every byte
// any connection sends, so that a test can say what reached them, and
// answer a well-formed question as a text-only printer would.
#pragma once
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct request_listener {
    int listen_fd = -1;
    int port = 0;
    bool answer = true;  // answer a whole question as a text-only printer
    int paper_sizes = 1;  // the sizes it names: many make an answer larger than a TLS record
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::mutex lock;
    std::vector<std::string> received;  // what each connection sent, under lock
    std::thread thread;
    ~request_listener();  // stops it, whatever a test left undone
};

// Listens on address (numeric, IPv4 or IPv6, "::" for every address of
// both families) at a free port; false, with why, when it cannot.
bool start_request_listener(request_listener* l, const char* address, std::string* why);
void stop_request_listener(request_listener* l);

// What the listener got, checked: "" when every connection together sent
// at most one request, and that one a well-formed IPP POST of
// Get-Printer-Attributes to resource and nothing more; else what is wrong.
// *requests tells how many requests came (0 or 1 when well-formed).
std::string only_one_good_post(request_listener& l, const std::string& resource, int* requests);

// A port of 127.0.0.1 that takes no connection: its listener's backlog is
// full, so a connect to it is never answered. fds holds the listener and
// the connections that fill it; false, with why, where the system answers
// such a connect anyway.
bool start_full_backlog(std::vector<int>* fds, int* port, std::string* why);

// A TLS front for a plain server on 127.0.0.1: each connection it takes
// is made TLS (with a certificate of its own, made in dir) and its bytes
// passed to and from a connection of its own to the plain server, so that
// the plain server's answers, hostile ones too, come over TLS.
struct tls_front {
    int listen_fd = -1;
    int port = 0;
    int backend_port = 0;
    std::string dir;
    std::atomic<bool> stop{false};
    std::thread thread;
    void* credentials = nullptr;
    ~tls_front();  // stops it, whatever a test left undone
};
bool start_tls_front(tls_front* f, int backend_port, const std::string& dir, std::string* why);
void stop_tls_front(tls_front* f);
