// Which addresses reach this machine: where an answer from another server
// may never lead. Loopback in every form, the any-address, and every
// address any interface here has, IPv4 and IPv6, link-local and v4-mapped
// alike, as the system tells them when asked.
#pragma once
#include <sys/socket.h>

// This machine's own addresses as the system lists them: getifaddrs, or a
// stand-in with the same contract.
extern int (*htm_list_interfaces)(struct ifaddrs** list);
extern void (*htm_free_interfaces)(struct ifaddrs* list);

// Whether addr reaches this machine. An address of an unknown family does:
// it is not followed either.
bool htm_is_this_machine(const sockaddr* addr);
