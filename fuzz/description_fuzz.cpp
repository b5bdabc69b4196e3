// Reading a description from any file contents, through the scan's own
// step (the search, the open, the read and the description taken from
// what was read): the result is what the bytes at offset 56 say. A file
// that opens but cannot be read is checked once, as it takes no input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/find_file.h"
#include "core/scan.h"

namespace {
// A directory of its own for each file.
std::string dir_path() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ktq-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir;
}

// The scan's step in dir, alone; the fuzzer's own paths are relative to
// the directory it started in.
int16_t find_entry_in(const std::string& dir, const char** name, file_entry* entry, bool* described) {
    const int started_in = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (started_in < 0 || chdir(dir.c_str()) != 0) std::abort();
    const int16_t result = scan_find_entry(host_current_directory, ktq_pattern, name, entry, described);
    if (fchdir(started_in) != 0) std::abort();
    close(started_in);
    return result;
}

// A file that opens as a regular file and fails every read (the memory of
// a process, through /proc) is found without a description, which is left
// as it was.
bool unreadable_file_has_no_description() {
    const std::string dir = dir_path();
    if (symlink("/proc/self/mem", (dir + "/memory.ktq").c_str()) != 0) std::abort();
    file_entry entry{};
    std::memset(entry.desc, 0x5A, sizeof entry.desc);
    const char* name = nullptr;
    bool described = true;
    if (find_entry_in(dir, &name, &entry, &described) != host_found_ok) std::abort();
    if (described || std::strcmp(name, "memory.ktq") != 0) std::abort();
    for (char c : entry.desc) {
        if (c != 0x5A) std::abort();
    }
    unlink((dir + "/memory.ktq").c_str());
    rmdir(dir.c_str());
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool unreadable_checked = unreadable_file_has_no_description();
    static const std::string dir = dir_path();
    static const std::string path = dir + "/input.ktq";
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || (size > 0 && write(out, data, size) != static_cast<ssize_t>(size))) std::abort();
    close(out);

    // The link that follows the description marks a write past its 40
    // bytes.
    file_entry entry{};
    std::memset(entry.desc, 0x5A, sizeof entry.desc);
    std::memset(static_cast<void*>(&entry.next), 0x5A, sizeof entry.next);
    const char* name = nullptr;
    bool described = false;
    if (find_entry_in(dir, &name, &entry, &described) != host_found_ok) std::abort();
    if (!described || entry.size != static_cast<int64_t>(size) || std::strcmp(name, "input.ktq") != 0) {
        std::abort();
    }

    // The description worked out byte by byte from the contents.
    std::string expected;
    for (std::size_t i = 0; i < desc_size - 1; ++i) {
        const std::size_t at = static_cast<std::size_t>(desc_offset) + i;
        const char c = at < size ? static_cast<char>(data[at]) : static_cast<char>(0xFF);
        if (c == '\0') break;
        expected += c;
    }
    const char* desc = entry.desc;
    if (std::strlen(desc) != expected.size() || expected.compare(0, expected.size(), desc) != 0) std::abort();
    unsigned char link[sizeof entry.next];
    std::memcpy(link, static_cast<const void*>(&entry.next), sizeof link);
    for (unsigned char c : link) {
        if (c != 0x5A) std::abort();
    }
    return 0;
}
