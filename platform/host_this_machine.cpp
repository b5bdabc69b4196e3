#include "platform/host_this_machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

int (*htm_list_interfaces)(ifaddrs** list) = getifaddrs;
void (*htm_free_interfaces)(ifaddrs* list) = freeifaddrs;

namespace {

// An IPv4 address (host order) that never leaves the machine: 127/8, and
// 0/8, which the system takes as this host.
constexpr bool inward_v4(uint32_t a) { return (a >> 24) == 127 || (a >> 24) == 0; }
static_assert(inward_v4(0x7f000001) && inward_v4(0x7f000002) && inward_v4(0) && !inward_v4(0x0a000001));

// The IPv4 address inside a v4-mapped (::ffff:a.b.c.d) or v4-compatible
// (::a.b.c.d) IPv6 one: both reach the IPv4 host.
bool embedded_v4(const in6_addr& a, uint32_t* v4) {
    const bool mapped = IN6_IS_ADDR_V4MAPPED(&a);
    const bool compatible = IN6_IS_ADDR_V4COMPAT(&a);
    if (!mapped && !compatible) return false;
    uint32_t n;
    std::memcpy(&n, a.s6_addr + 12, sizeof n);
    *v4 = ntohl(n);
    return true;
}

// Whether an interface here has the address: IPv4 by its value, IPv6 by
// its 16 bytes whatever the scope (a link-local address is ours on any link).
bool an_interface_has(int family, const void* bytes) {
    ifaddrs* list = nullptr;
    if (htm_list_interfaces(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) continue;
        if (family == AF_INET) {
            found = std::memcmp(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, bytes, 4) == 0;
        } else {
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, bytes, 16) == 0;
        }
    }
    htm_free_interfaces(list);
    return found;
}

bool v4_is_this_machine(uint32_t host_order) {
    if (inward_v4(host_order)) return true;
    const uint32_t n = htonl(host_order);
    return an_interface_has(AF_INET, &n);
}

}  // namespace

bool htm_is_this_machine(const sockaddr* addr) {
    if (addr->sa_family == AF_INET) {
        return v4_is_this_machine(ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr));
    }
    if (addr->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        uint32_t v4;
        if (embedded_v4(a, &v4)) return v4_is_this_machine(v4);
        return IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || an_interface_has(AF_INET6, &a);
    }
    return true;
}
