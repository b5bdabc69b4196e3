// Reading a description from any file contents, through the same open and
// read as the scan: the result is what the bytes at offset 56 say.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scan.h"
#include "platform/host_file.h"

namespace {
std::string file_path() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ktq-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir + "/input.ktq";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = file_path();
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || (size > 0 && write(out, data, size) != static_cast<ssize_t>(size))) std::abort();
    close(out);

    char desc[desc_size + 8];
    std::memset(desc, 0x5A, sizeof desc);
    {
        host_file file;
        host_file_status status{};
        if (host_open(&file, path.c_str()) != 0 || !host_status(&file, &status) || !status.regular) std::abort();
        char bytes[desc_size - 1];
        const int64_t got = host_read_at(&file, bytes, sizeof bytes, desc_offset);
        if (got < 0 || got > static_cast<int64_t>(sizeof bytes)) std::abort();
        read_description(bytes, static_cast<std::size_t>(got), desc);
    }

    // The description worked out byte by byte from the contents.
    std::string expected;
    for (std::size_t i = 0; i < desc_size - 1; ++i) {
        const std::size_t at = static_cast<std::size_t>(desc_offset) + i;
        const char c = at < size ? static_cast<char>(data[at]) : static_cast<char>(0xFF);
        if (c == '\0') break;
        expected += c;
    }
    if (std::strlen(desc) != expected.size() || expected.compare(0, expected.size(), desc) != 0) std::abort();
    for (std::size_t i = desc_size; i < sizeof desc; ++i) {
        if (desc[i] != 0x5A) std::abort();
    }
    return 0;
}
