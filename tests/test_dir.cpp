/*
 * Builds throwaway directories of KTQ files and sets the conditions a test runs under: working
 * directory, file times and user rights. A temp_dir owns its directory from construction to
 * destruction, and enter ties the process's working directory to that lifetime. The file writers
 * build on one another: make_numbered_files goes through write_ktq_text, which adds the NUL, to
 * write_ktq, which puts the header in front.
 */
#include "tests/test_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ktq-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    // mkdtemp creates the directory with mode 0700; 0755 lets other users in, such as the one
    // become_unprivileged switches to.
    chmod(path.c_str(), 0755);
}

temp_dir::~temp_dir() {
    if (!previous.empty()) {
        // The process steps out before the directory is deleted. A destructor must not throw, and
        // going on in the wrong directory would mislead later tests, so a failure aborts.
        if (chdir(previous.c_str()) != 0) std::abort();
    }
    std::error_code ec;
    // A test may have taken permission bits off the directory, and without the owner's bits
    // remove_all could not list or empty it. Errors go to ec so that nothing is thrown.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void temp_dir::enter() {
    previous = std::filesystem::current_path().string();
    if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

void write_ktq(const std::string& path, const std::string& desc_bytes, std::size_t total_size) {
    std::string bytes(56, 'H');
    bytes += desc_bytes;
    // This only pads: a total_size below header plus description, like the default 0, cuts
    // nothing.
    if (bytes.size() < total_size) bytes.resize(total_size, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_ktq_text(const std::string& path, const std::string& text) {
    // Appending the literal "\0" would add nothing, since a C string ends at its first NUL.
    write_ktq(path, text + std::string(1, '\0'));
}

void make_numbered_files(const temp_dir& d, int n) {
    for (int k = 1; k <= n; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d.ktq", k);
        write_ktq_text(d.file(name), "desc " + std::to_string(k));
    }
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime work out whether daylight saving time applies at that local time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    timespec times[2] = {{t, 0}, {t, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set time of " + path);
    }
}

void become_unprivileged() {
    if (geteuid() != 0) return;
    const gid_t nogroup = 65534;
    // The groups go first, because once setuid has given up root the process may no longer change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0) std::abort();
}
