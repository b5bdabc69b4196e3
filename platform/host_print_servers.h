// The servers one decision about a destination asks: the local scheduler,
// and the servers its queues forward to, each asked only where it may be.
// A server another server named is never this machine (host_this_machine),
// never a socket path; when the local scheduler is itself reached over
// the network, what it names of its own machine is not this one's either.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_print_kind.h"
#include "platform/host_print_question.h"

// How many connections one server gets in one decision: one kept open,
// a fresh one where it closed it.
inline constexpr int hps_most_connections = 3;

struct hps_server {
    std::string host;  // a name or an address; a socket's path only for the local scheduler
    int port = 0;
    bool secure = false;   // asked over TLS
    bool outward = false;  // named by another server: never this machine
    bool refused = false;  // it leads to this machine: never asked
    int connections = 0;
    hpq_connection connection = {};
};

struct hps_servers {
    hpq_session session;
    std::vector<hps_server> servers;  // the first is the local scheduler
    bool scheduler_remote = false;    // the local scheduler is reached over the network
};

// The servers of a decision that has ms milliseconds.
void hps_open(hps_servers* servers, int ms);
// The question that asks them, for hpk_judge.
hpk_question hps_question(hps_servers* servers);
// Ends the decision's watch, then its connections.
void hps_close(hps_servers* servers);
