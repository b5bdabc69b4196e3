// The search over a directory: a name kept whose file is gone when it is
// opened makes room for the next name in order, however the files are read.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/scan.h"
#include "platform/host_dir.h"
#include "platform/host_file.h"
#include "platform/host_fs_kind.h"
#include "platform/host_threads.h"
#include "tests/entry_fixture.h"
#include "tests/test_dir.h"

namespace {

// The names whose files another program removes (or gives to a FIFO) just
// before this one opens them: fixed before the search, read by every
// thread that opens.
std::set<std::string> doomed;
// When set, a FIFO takes the removed file's name: the name can still be opened but is no regular
// file.
bool doomed_become_fifos = false;
// Must be set before the wrapper below is installed, since the wrapper calls it for every name.
int (*plain_openat)(int, const char*, int) = nullptr;
// Stands in for host_openat. The file goes at the open itself, after the search has already chosen
// the name, which a removal before the search could not show.
int openat_after_removal(int dir, const char* name, int flags) {
    if (doomed.count(name) != 0) {
        unlinkat(dir, name, 0);
        if (doomed_become_fifos) mkfifoat(dir, name, 0644);
    }
    return plain_openat(dir, name, flags);
}

uint32_t fs_type_set = 0;
int fs_type_asks = 0;
uint32_t set_fs_type(int) {
    ++fs_type_asks;
    return fs_type_set;
}
// Answers as a file system without reads that refuse to wait.
ssize_t cannot_tell(int, void*, std::size_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}
// Answers as if the data were not in memory yet, so that a read would have to wait.
ssize_t nothing_cached(int, void*, std::size_t, off_t) {
    errno = EAGAIN;
    return -1;
}
// A fixed count, so that the search sees the same number of processors on every machine.
int four_cpus() { return 4; }

// Remembers the hooks when made and puts them back when it goes out of scope, also when a failed
// ASSERT leaves the test early. It must therefore be made before a hook is replaced.
struct seams {
    int (*real_openat)(int, const char*, int) = host_openat;
    uint32_t (*real_fs_type)(int) = host_fs_type_of;
    ssize_t (*real_nowait)(int, void*, std::size_t, off_t) = host_pread_nowait;
    int (*real_cpus)() = host_usable_cpus;
    ~seams() {
        host_openat = real_openat;
        host_fs_type_of = real_fs_type;
        host_pread_nowait = real_nowait;
        host_usable_cpus = real_cpus;
    }
};

// The end is left out: every_one(0, 400) gives 0 to 399.
std::vector<int> every_one(int from, int to) {
    std::vector<int> numbers;
    for (int k = from; k < to; ++k) numbers.push_back(k);
    return numbers;
}

// The zeros make name order equal number order up to 999: a009 comes before a010, where a9 would
// come after a10.
std::string numbered(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "a%03d.ktq", k);
    return name;
}

// What the search reported, name and description, in order.
std::vector<std::string> search_all(int dir) {
    auto area = std::make_unique<host_find_area>();
    std::vector<std::string> out;
    host_found found{};
    // Any result but host_found_ok ends the loop, so a search that fails midway shows as a list
    // too short.
    for (int16_t r = host_find_first(area.get(), dir, "*.ktq", 0, 56, 39, &found); r == host_found_ok;
         r = host_find_next(area.get(), &found)) {
        // Takes as many bytes as were got, whatever they hold; a caller that wants only the
        // description cuts at the NUL.
        out.push_back(std::string(found.name) + "|" + std::string(found.bytes, static_cast<std::size_t>(found.got)));
    }
    return out;
}

TEST(Search, AFileGoneAtItsOpenMakesRoomForTheNextName) {
    // The expected count is the smaller of 200 and the files left: 210 less 1 leaves 209, so 200
    // are listed, while 205 less 10 leaves 195 and all are listed.
    const struct {
        const char* what;
        int files;
        std::vector<int> removed;
        int listed;  // the first this many of those left
    } cases[] = {
        {"one of the first 200, more behind it", 210, {50}, 200},
        {"one of the first 200, hundreds behind it", 900, {50}, 200},
        {"the last kept", 201, {199}, 200},
        {"the first", 300, {0}, 200},
        {"exactly 200 there: none behind it", 200, {50}, 199},
        {"fewer than 200 there", 120, {3, 60}, 118},
        {"many, and the one that takes a place is gone too", 240,
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 199, 200, 201, 202, 203}, 200},
        {"more gone than are behind", 205, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 195},
        {"every kept name gone, and every one read again", 600, every_one(0, 400), 200},
    };
    // The reported kind of file system and the answer to a read that may not wait, together, steer
    // how the files are read. A null nowait keeps the real read. The list must come out the same
    // each way.
    const struct {
        const char* what;
        uint32_t fs;
        ssize_t (*nowait)(int, void*, std::size_t, off_t);
    } ways[] = {
        {"in the cache, of no kind known", 0, nullptr},
        {"read ahead by the kernel", EXT4_SUPER_MAGIC, nothing_cached},
        {"on helpers, a share", FUSE_SUPER_MAGIC, cannot_tell},
        {"in memory", TMPFS_MAGIC, cannot_tell},
    };
    for (const bool fifos : {false, true}) {
        for (const auto& way : ways) {
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + ", " + way.what + (fifos ? ", made FIFOs" : "");
                // A new directory for each combination, as the search really removes files from
                // it.
                temp_dir d;
                std::vector<std::string> expected;
                doomed.clear();
                for (int k = 0; k < c.files; ++k) write_ktq_text(d.file(numbered(k)), "file " + std::to_string(k));
                for (int k : c.removed) doomed.insert(numbered(k));
                for (int k = 0; k < c.files; ++k) {
                    if (doomed.count(numbered(k)) == 0) expected.push_back(numbered(k) + "|file " + std::to_string(k));
                }
                // Only ever trims: with 900 files and one gone, 899 lines become 200; with 205 and
                // ten gone, the 195 stay.
                expected.resize(static_cast<std::size_t>(c.listed));
                // Made afresh in each round, so the next one starts from the real hooks.
                seams s;
                plain_openat = s.real_openat;
                host_openat = openat_after_removal;
                doomed_become_fifos = fifos;
                fs_type_set = way.fs;
                host_fs_type_of = set_fs_type;
                if (way.nowait != nullptr) host_pread_nowait = way.nowait;
                host_usable_cpus = four_cpus;
                const int dir = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(dir, 0);
                std::vector<std::string> got;
                fs_type_asks = 0;
                got = search_all(dir);
                close(dir);
                // The description's bytes end at their NUL.
                for (std::string& line : got) line.resize(std::strlen(line.c_str()));
                // Compares whole lists, so a wrong order, a skipped name or another file's
                // description fails as well as a wrong count.
                EXPECT_EQ(got, expected) << what;
                // The file system is what it was when the names are read again.
                EXPECT_EQ(fs_type_asks, 1) << what << ": its kind asked once a search";
                // A doomed name may still be there, as a FIFO or as a file the search did not get
                // to; for one already gone, unlink just fails.
                for (int k : c.removed) unlink(d.file(numbered(k)).c_str());
            }
        }
    }
}

// The list a run makes: with 201 KTQ files left of 210, 200 entries,
// each with its own description, and the count 200.
TEST(Search, TheScanListsTwoHundredWhileTwoHundredRemain) {
    temp_dir d;
    for (int k = 0; k < 210; ++k) write_ktq_text(d.file(numbered(k)), "file " + std::to_string(k));
    doomed.clear();
    for (int k : {0, 5, 50, 100, 150, 190, 198, 199, 200}) doomed.insert(numbered(k));
    std::vector<std::string> expected;
    // Stops at 200 lines: nine of a000 to a208 are doomed, so a208 is the last expected and a209
    // must stay out.
    for (int k = 0; k < 210 && expected.size() < 200; ++k) {
        // The first four characters leave out ".ktq", as the table's entries hold the name without
        // it.
        if (doomed.count(numbered(k)) == 0) expected.push_back(numbered(k).substr(0, 4) + "|file " + std::to_string(k));
    }
    // Only the open is replaced here; the file system's kind, the reads and the processor count
    // are the real ones.
    seams s;
    plain_openat = s.real_openat;
    host_openat = openat_after_removal;
    doomed_become_fifos = false;
    // The table is shared by the whole process, so entries an earlier test left must go first.
    reset_entry_table();
    const int dir = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const int16_t count = scan_directory(dir);
    close(dir);
    ASSERT_EQ(count, 200);
    std::vector<std::string> listed;
    // Follows the next links rather than the slots, so a broken or misordered chain shows even
    // when the count is right.
    for (const file_entry* e = entry_table[0]; e != nullptr; e = e->next) listed.push_back(std::string(e->name) + "|" + e->desc);
    EXPECT_EQ(listed, expected);
    // Frees the entries and leaves the table empty for the next test.
    reset_entry_table();
}

}  // namespace
