// Parting any text as a printer's address that a server answered: what is
// taken holds no byte that could end or split a request, in any part, and
// written again by the library it parts to the same resource.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host_printer_uri.h"

namespace {

void must_be_fit(const char* part) {
    for (const char* p = part; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7f) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string uri(reinterpret_cast<const char*>(data), size);
    hpu_parts parts;
    if (!hpu_part(uri.c_str(), &parts)) return 0;
    must_be_fit(parts.scheme);
    must_be_fit(parts.host);
    must_be_fit(parts.resource);
    if (parts.resource[0] != '/') std::abort();
    char again[4096];
    if (!hpu_assemble(parts, again, sizeof again)) return 0;
    must_be_fit(again);
    hpu_parts reparted;
    if (!hpu_part(again, &reparted) || std::string(reparted.resource) != parts.resource) std::abort();
    return 0;
}
