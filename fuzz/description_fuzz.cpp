// Reading a description from any file contents, through the same search,
// open and read as the scan: the result is what the bytes at offset 56 say.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/find_file.h"
#include "core/scan.h"

namespace {
// The file, alone in a directory of its own.
std::string dir_path() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ktq-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string dir = dir_path();
    static const std::string path = dir + "/input.ktq";
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || (size > 0 && write(out, data, size) != static_cast<ssize_t>(size))) std::abort();
    close(out);

    char desc[desc_size + 8];
    std::memset(desc, 0x5A, sizeof desc);
    {
        // The search reads the current directory; the fuzzer's own paths
        // are relative to the one it started in.
        const int started_in = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (started_in < 0 || chdir(dir.c_str()) != 0) std::abort();
        find_contents contents{desc_offset, desc_size - 1, 0, {}};
        char name[find_name_size];
        int64_t found_size = -1;
        if (find_file(ktq_pattern, 0, name, nullptr, &found_size, nullptr, &contents) != 0) std::abort();
        if (fchdir(started_in) != 0) std::abort();
        close(started_in);
        if (found_size != static_cast<int64_t>(size) || std::strcmp(name, "input.ktq") != 0) std::abort();
        if (contents.got < 0 || contents.got > desc_size - 1) std::abort();
        read_description(contents.bytes, static_cast<std::size_t>(contents.got), desc);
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
