#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/scan.h"
#include "platform/host_dir.h"
#include "platform/host_file.h"
#include "platform/host_fs_kind.h"
#include "platform/host_sanitizer.h"
#include "platform/host_threads.h"
#include "tests/entry_fixture.h"
#include "tests/test_dir.h"

namespace {

class Scan : public ::testing::Test {
protected:
    temp_dir dir;
    void SetUp() override {
        reset_entry_table();
        dir.enter();
    }
    void TearDown() override { reset_entry_table(); }

    std::vector<std::string> names(int count) const {
        std::vector<std::string> out;
        for (int k = 0; k < count; ++k) out.emplace_back(entry_table[k]->name);
        return out;
    }
};

TEST_F(Scan, EmptyDirectoryGivesNoEntries) {
    EXPECT_EQ(scan_directory(host_current_directory), 0);
    // The record prepared for the first search is there but linked to nothing.
    ASSERT_NE(entry_table[0], nullptr);
    EXPECT_EQ(entry_table[1], nullptr);
}

TEST_F(Scan, MatchesOnlyVisibleRegularKtqFilesInNameOrder) {
    write_ktq_text(dir.file("beta.ktq"), "b");
    write_ktq_text(dir.file("Alpha.KTQ"), "a");
    write_ktq_text(dir.file("alpha.ktq"), "a2");
    write_ktq_text(dir.file("gamma.Ktq"), "g");
    write_ktq_text(dir.file("x.ktq"), "one letter");
    write_ktq_text(dir.file("a.b.ktq"), "two dots");
    write_ktq_text(dir.file(".hidden.ktq"), "hidden");
    write_ktq_text(dir.file("notes.ktq.bak"), "no");
    write_ktq_text(dir.file("ktq"), "no");
    write_ktq_text(dir.file("plain.txt"), "no");
    ASSERT_EQ(mkdir(dir.file("folder.ktq").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.ktq").c_str(), 0644), 0);  // must not hang the scan
    ASSERT_EQ(symlink("nowhere.ktq", dir.file("dangling.ktq").c_str()), 0);
    ASSERT_EQ(symlink("beta.ktq", dir.file("link.ktq").c_str()), 0);
    ASSERT_EQ(symlink("folder.ktq", dir.file("dirlink.ktq").c_str()), 0);

    const int16_t count = scan_directory(host_current_directory);
    ASSERT_EQ(count, 7);
    // ASCII case ignored, ties in byte order ("Alpha" before "alpha").
    EXPECT_EQ(names(count), (std::vector<std::string>{"a.b", "Alpha", "alpha", "beta", "gamma", "link", "x"}));
    EXPECT_STREQ(entry_table[5]->desc, "b");  // the link reads its target
    EXPECT_EQ(entry_table[5]->size, 56 + 2);    // and is described by it
    for (int k = 0; k + 1 < count; ++k) EXPECT_EQ(entry_table[k]->next, entry_table[k + 1]);
    EXPECT_EQ(entry_table[count - 1]->next, nullptr);
    ASSERT_NE(entry_table[count], nullptr);  // prepared for the search that found nothing
}

TEST_F(Scan, TakesTheFirst200InNameOrder) {
    for (int k = 201; k >= 1; --k) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.ktq", k);
        write_ktq_text(dir.file(name), std::to_string(k));
    }
    ASSERT_EQ(scan_directory(host_current_directory), 200);
    EXPECT_STREQ(entry_table[0]->name, "f001");
    EXPECT_STREQ(entry_table[199]->name, "f200");
    EXPECT_EQ(entry_table[199]->next, nullptr);
}

TEST_F(Scan, DescriptionCases) {
    const std::string c39(39, 'd');
    struct desc_case {
        const char* file;
        std::string bytes;  // what follows the 56 header bytes
        std::size_t total;  // 0: just the bytes
        std::string desc;
    };
    const std::string ff(39, '\xFF');
    const std::vector<desc_case> cases = {
        {"a39.ktq", c39 + std::string(1, '\0'), 0, c39},
        {"b40.ktq", c39 + "EXTRA" + std::string(1, '\0'), 0, c39},
        {"cnul.ktq", std::string(1, '\0') + "ignored", 0, ""},
        {"dearly.ktq", "short", 0, "short" + std::string(34, '\xFF')},
        {"esmall.ktq", "", 0, ff},
        {"fbinary.ktq", std::string("\x01\x7F\xE9\n\r", 5) + std::string(1, '\0'), 0, "\x01\x7F\xE9\n\r"},
    };
    for (const desc_case& c : cases) write_ktq(dir.file(c.file), c.bytes, c.total);
    // A file shorter than its header: every byte of the description is 0xFF.
    {
        std::FILE* f = std::fopen(dir.file("gtiny.ktq").c_str(), "wb");
        std::fputs("tiny", f);
        std::fclose(f);
    }

    ASSERT_EQ(scan_directory(host_current_directory), 7);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(std::string(entry_table[k]->desc), cases[k].desc) << cases[k].file;
    }
    EXPECT_EQ(std::string(entry_table[6]->desc), ff);
    EXPECT_EQ(entry_table[6]->size, 4);
}

TEST_F(Scan, NamesSizesAndStamps) {
    const std::string long_name(200, 'n');
    write_ktq_text(dir.file(long_name + ".ktq"), "long");
    write_ktq(dir.file("big.ktq"), "x", 100000);
    write_ktq(dir.file("five.ktq"), "x", 99999);
    write_ktq_text(dir.file("y2k.ktq"), "2000s");
    set_mtime(dir.file("y2k.ktq"), 2005, 1, 5, 14, 23, 8);
    write_ktq_text(dir.file("old.ktq"), "1989");
    set_mtime(dir.file("old.ktq"), 1989, 1, 5, 14, 23, 8);
    // Above 2 GiB, sparse so that it costs no disk.
    {
        const int fd = open(dir.file("huge.ktq").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 3LL * 1024 * 1024 * 1024 + 7), 0);
        close(fd);
    }

    ASSERT_EQ(scan_directory(host_current_directory), 6);
    EXPECT_EQ(names(6), (std::vector<std::string>{"big", "five", "huge", long_name, "old", "y2k"}));
    EXPECT_EQ(entry_table[0]->size, 100000);
    EXPECT_EQ(entry_table[1]->size, 99999);
    EXPECT_EQ(entry_table[2]->size, 3LL * 1024 * 1024 * 1024 + 7);
    EXPECT_STREQ(entry_table[4]->date_time.text, " 1/ 5/89 - 14:23");
    EXPECT_EQ(entry_table[4]->date_time.second, 8);
    EXPECT_EQ(entry_table[4]->date_time.hundredths, 0);
    EXPECT_STREQ(entry_table[5]->date_time.text, " 1/ 5/ 5 - 14:23");
    EXPECT_EQ(entry_table[5]->date_time.year, 2005);
}

// Sizes past 31 bits and last changes past 2038 (a signed 32-bit time_t's
// end, 2038-01-19 03:14:07 UTC) list as they are on every architecture:
// a 32-bit build without 64-bit offsets cannot open such a file, and one
// without 64-bit times wraps the date back to 1901-1970.
TEST_F(Scan, SizesAndDatesPastThirtyTwoBits) {
    const struct {
        const char* file;
        int64_t size;  // written sparse
        int year, month, day, hour, minute, second;
        const char* stamp;
    } cases[] = {
        {"a3gib.ktq", 3LL << 30, 2026, 12, 24, 15, 43, 0, "12/24/26 - 15:43"},
        {"b4gib.ktq", (4LL << 30) + 7, 1999, 12, 31, 23, 59, 59, "12/31/99 - 23:59"},
        {"c2040.ktq", 100, 2040, 5, 1, 12, 0, 0, " 5/ 1/40 - 12:00"},
        {"d2100.ktq", 100, 2100, 1, 1, 0, 0, 0, " 1/ 1/ 0 - 00:00"},
        {"e2106.ktq", 100, 2106, 2, 7, 6, 28, 16, " 2/ 7/ 6 - 06:28"},
    };
    for (const auto& c : cases) {
        const int fd = open(dir.file(c.file).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << c.file;
        const off_t size = c.size;
        ASSERT_EQ(size, c.size) << "off_t holds no 64-bit size";
        if (ftruncate(fd, size) != 0) {
            const int error = errno;
            close(fd);
            if (error == EFBIG) GTEST_SKIP() << "the file system holds no file of " << c.size << " bytes";
            FAIL() << c.file << ": " << std::strerror(error);
        }
        close(fd);
        set_mtime(dir.file(c.file), c.year, c.month, c.day, c.hour, c.minute, c.second);
        struct stat st {};
        ASSERT_EQ(stat(dir.file(c.file).c_str(), &st), 0);
        std::tm kept{};
        const std::time_t seconds = st.st_mtim.tv_sec;
        ASSERT_NE(localtime_r(&seconds, &kept), nullptr);
        if (kept.tm_year + 1900 != c.year) GTEST_SKIP() << "the file system keeps no last change in " << c.year;
    }
    ASSERT_EQ(scan_directory(host_current_directory), 5);
    for (int k = 0; k < 5; ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(entry_table[k]->name, std::string(c.file, std::strlen(c.file) - 4)) << c.file;
        EXPECT_EQ(entry_table[k]->size, c.size) << c.file;
        EXPECT_STREQ(entry_table[k]->date_time.text, c.stamp) << c.file;
        EXPECT_EQ(entry_table[k]->date_time.year, c.year) << c.file;
        EXPECT_EQ(entry_table[k]->date_time.second, c.second) << c.file;
    }
}

TEST_F(Scan, KeepsTheFirst200InNameOrderWhateverTheDirectoryOrder) {
    // Mixed case, names that differ only in case, prefixes of each other,
    // written in a shuffled order so that the directory holds them in none.
    std::vector<std::string> files;
    for (int k = 0; k < 300; ++k) {
        files.push_back("n" + std::to_string(k * 7919 % 1000));
        files.push_back((k % 2 ? "N" : "m") + std::to_string(k));
    }
    files.insert(files.end(), {"Ab", "aB", "ab", "AB", "a", "a_", "a0", "A"});
    std::mt19937 shuffle_order(9);
    std::shuffle(files.begin(), files.end(), shuffle_order);
    for (const std::string& f : files) write_ktq_text(dir.file(f + ".ktq"), f);
    // Entries that are no files, early in name order, must not take a place.
    ASSERT_EQ(mkdir(dir.file("0dir.ktq").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("0fifo.ktq").c_str(), 0644), 0);
    ASSERT_EQ(symlink("gone.ktq", dir.file("0gone.ktq").c_str()), 0);
    ASSERT_EQ(symlink("0dir.ktq", dir.file("0dirlink.ktq").c_str()), 0);

    auto lower = [](std::string t) {
        for (char& c : t) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return t;
    };
    std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
        const std::string la = lower(a + ".ktq");
        const std::string lb = lower(b + ".ktq");
        return la != lb ? la < lb : a < b;
    });
    files.resize(200);

    ASSERT_EQ(scan_directory(host_current_directory), 200);
    EXPECT_EQ(names(200), files);
    for (int k = 0; k < 200; ++k) EXPECT_EQ(entry_table[k]->desc, files[k]) << k;
    EXPECT_EQ(entry_table[199]->next, nullptr);
}

// Names of every length, long ones among short ones, in a shuffled order:
// the kept names are packed again and again while the directory is read,
// and the 200 first in name order come out whole.
TEST_F(Scan, KeepsTheFirst200OfNamesShortAndLong) {
    std::mt19937 random(16);
    std::vector<std::string> files;
    for (int k = 0; k < 1200; ++k) {
        const std::size_t length = 1 + random() % 240;
        std::string name(1, "aAbB_0"[random() % 6]);  // a leading dot would hide it
        for (std::size_t i = 1; i < length; ++i) name += "aAbB_0."[random() % 7];
        files.push_back(name + std::to_string(k));
    }
    for (const std::string& f : files) write_ktq_text(dir.file(f + ".ktq"), f.substr(0, 20));
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return host_name_before((a + ".ktq").c_str(), (b + ".ktq").c_str());
    });
    files.resize(200);
    ASSERT_EQ(scan_directory(host_current_directory), 200);
    EXPECT_EQ(names(200), files);
    for (int k = 0; k < 200; ++k) EXPECT_EQ(entry_table[k]->desc, files[k].substr(0, 20)) << k;
}

TEST_F(Scan, FileThatCannotBeOpenedOrReadEndsTheRun) {
    const struct {
        const char* what;
        bool unprivileged;
    } cases[] = {
        {"locked", true},
        // The memory of the process reading it, at byte 56, which is mapped
        // in no process: it opens as a regular file and every read of it
        // fails with EIO. Read as root, for a process that changed its user
        // no longer owns its own memory file.
        {"memory", false},
    };
    for (const auto& c : cases) {
        temp_dir d;
        d.enter();
        write_ktq_text(d.file("good.ktq"), "x");
        const std::string bad = d.file(std::string(c.what) + ".ktq");
        if (c.unprivileged) {
            write_ktq_text(bad, "x");
            ASSERT_EQ(chmod(bad.c_str(), 0), 0);
        } else {
            ASSERT_EQ(symlink("/proc/self/mem", bad.c_str()), 0);
            host_file f;
            host_file_status status{};
            ASSERT_EQ(host_open(&f, host_current_directory, bad.c_str()), 0);
            ASSERT_TRUE(host_status(&f, &status) && status.regular);  // it reads as a file
            char bytes[desc_size];
            ASSERT_EQ(host_read_at(&f, bytes, desc_size - 1, desc_offset), -1);
        }
        EXPECT_EXIT(
            {
                if (c.unprivileged) become_unprivileged();
                scan_directory(host_current_directory);
            },
            ::testing::ExitedWithCode(4), "^Problem opening file " + std::string(c.what) + "\\.ktq$")
            << c.what;
    }
}

// Every other read is interrupted by a signal before it reads anything.
int reads_made = 0;
ssize_t interrupted_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    if (reads_made++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return pread(fd, buffer, n, offset);
}

// Stand-ins for what the cache holds and for the threads the system gives.
ssize_t nothing_cached(int, void*, std::size_t, off_t) {
    errno = EAGAIN;
    return -1;
}
ssize_t refused(int, void*, std::size_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}
std::atomic<int> threads_asked{0};
int no_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    ++threads_asked;
    return EAGAIN;
}
int counted_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*work)(void*), void* arg) {
    ++threads_asked;
    return pthread_create(thread, attr, work, arg);
}

// Four CPUs, whatever this machine has: files the cache does not hold are
// then opened on helpers.
int four_cpus() { return 4; }

// Puts the system's read and threads back whatever a test did with them.
// A file system that does not say what it is: each file's read says how
// it pays to read the rest, whatever file system the test's folder is on.
uint32_t untold_fs(int) { return 0; }

struct host_seams {
    host_seams() {
        threads_asked = 0;
        host_usable_cpus = four_cpus;
        host_fs_type_of = untold_fs;
    }
    ~host_seams() {
        host_pread = pread;
        host_pread_nowait = real_nowait;
        host_start_thread = pthread_create;
        host_usable_cpus = real_cpus;
        host_fs_type_of = real_fs_type;
    }
    ssize_t (*real_nowait)(int, void*, std::size_t, off_t) = host_pread_nowait;
    int (*real_cpus)() = host_usable_cpus;
    uint32_t (*real_fs_type)(int) = host_fs_type_of;
};

TEST_F(Scan, InterruptedReadIsMadeAgain) {
    write_ktq_text(dir.file("a.ktq"), "first");
    write_ktq(dir.file("b.ktq"), "");  // ends where its description begins
    write_ktq_text(dir.file("c.ktq"), "third");
    host_seams seams;
    reads_made = 0;
    host_pread = interrupted_pread;
    host_pread_nowait = nothing_cached;
    host_start_thread = no_thread;  // one read after another, in name order
    const int16_t count = scan_directory(host_current_directory);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(reads_made, 6);
    EXPECT_STREQ(entry_table[0]->desc, "first");
    EXPECT_EQ(std::string(entry_table[1]->desc), std::string(39, '\xFF'));
    EXPECT_STREQ(entry_table[2]->desc, "third");
}

// The entries of a scan, as text: name, size, stamp and description.
std::vector<std::string> listed(int16_t count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        const file_entry* e = entry_table[k];
        out.push_back(std::string(e->name) + "|" + std::to_string(e->size) + "|" + e->date_time.text + "|" + e->desc);
    }
    return out;
}

// 250 files of different sizes, stamps and descriptions, and entries the
// scan must pass over, some early in name order.
void make_mixed_files(const temp_dir& d) {
    for (int k = 0; k < 250; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "%c%03d.ktq", k % 3 == 0 ? 'F' : 'f', (k * 37) % 250);
        write_ktq(d.file(name), "file " + std::to_string(k) + std::string(1, '\0'), 60 + static_cast<std::size_t>(k));
        set_mtime(d.file(name), 1990 + k % 30, 1 + k % 12, 1 + k % 28, k % 24, k % 60, 0);
    }
    write_ktq(d.file("a_short.ktq"), "cut");  // ends inside its description
    ASSERT_EQ(mkfifo(d.file("a_fifo.ktq").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(d.file("a_dir.ktq").c_str(), 0755), 0);
    ASSERT_EQ(symlink("gone.ktq", d.file("a_gone.ktq").c_str()), 0);
}

// However the files are read (from the cache, on helpers because the cache
// does not hold them or because the file system does not say and answers
// slowly, with no thread to be had), the entries are the same.
ssize_t slow_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    usleep(1000);
    return pread(fd, buffer, n, offset);
}

TEST_F(Scan, FilesTheCacheDoesNotHoldAreReadOnHelpersWithTheSameEntries) {
    make_mixed_files(dir);
    const int16_t warm_count = scan_directory(host_current_directory);
    ASSERT_EQ(warm_count, 200);
    const std::vector<std::string> warm = listed(warm_count);
    EXPECT_EQ(warm[0].substr(0, 8), "a_short|");
    EXPECT_EQ(warm[1].substr(0, 5), "F000|");

    const struct {
        const char* what;
        ssize_t (*nowait)(int, void*, std::size_t, off_t);
        ssize_t (*blocking)(int, void*, std::size_t, off_t);
        int (*start)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
        bool helpers_asked;
    } cases[] = {
        {"nothing cached", nothing_cached, pread, counted_thread, true},
        {"a file system that does not say, slow", refused, slow_pread, counted_thread, true},
        {"nothing cached, no thread to be had", nothing_cached, pread, no_thread, true},
    };
    for (const auto& c : cases) {
        reset_entry_table();
        host_seams seams;
        host_pread_nowait = c.nowait;
        host_pread = c.blocking;
        host_start_thread = c.start;
        const int16_t count = scan_directory(host_current_directory);
        EXPECT_EQ(listed(count), warm) << c.what;
        EXPECT_EQ(threads_asked > 0, c.helpers_asked) << c.what;
    }
}

// The names of a few files are given to other files while the scan reads:
// each entry still shows one file, its size with its own description.
std::atomic<int> swaps_left{0};
ssize_t pread_then_swap(int fd, void* buffer, std::size_t n, off_t offset) {
    if (swaps_left.fetch_sub(1) > 0) {
        for (int k = 0; k < 20; ++k) {
            const std::string name = "s" + std::to_string(k) + ".ktq";
            rename((name + ".new").c_str(), name.c_str());
        }
    }
    return pread(fd, buffer, n, offset);
}

TEST_F(Scan, EachEntryDescribesTheFileItRead) {
    for (int k = 0; k < 20; ++k) {
        const std::string name = "s" + std::to_string(k) + ".ktq";
        write_ktq(dir.file(name), "old" + std::string(1, '\0'), 100);
        write_ktq(dir.file(name + ".new"), "new" + std::string(1, '\0'), 300);
    }
    host_seams seams;
    host_pread_nowait = nothing_cached;
    host_pread = pread_then_swap;
    host_start_thread = counted_thread;
    swaps_left = 1;
    // The swap comes at the first read, while the other files are opened.
    const int16_t count = scan_directory(host_current_directory);
    ASSERT_EQ(count, 20);
    int old_ones = 0;
    for (int k = 0; k < count; ++k) {
        const file_entry* e = entry_table[k];
        const bool old = std::string(e->desc) == "old";
        EXPECT_EQ(e->size, old ? 100 : 300) << e->name << " " << e->desc;
        old_ones += old ? 1 : 0;
    }
    EXPECT_GE(old_ones, 1);  // the first file read was opened before the swap
}

// With one descriptor free (as under prlimit --nofile=4 with the three
// standard streams open) the helpers find none and the files are read one
// after another.
TEST_F(Scan, OneDescriptorFreeIsEnough) {
    make_mixed_files(dir);
    const int16_t warm_count = scan_directory(host_current_directory);
    const std::vector<std::string> warm = listed(warm_count);
    reset_entry_table();
    EXPECT_EXIT(
        {
            host_pread_nowait = nothing_cached;
            host_start_thread = counted_thread;
            host_usable_cpus = four_cpus;
            host_fs_type_of = untold_fs;
            // The lowest free descriptor is the only one below the limit.
            const int free_fd = dup(0);
            close(free_fd);
            rlimit limit{};
            if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(3);
            const rlim_t before = limit.rlim_cur;
            limit.rlim_cur = static_cast<rlim_t>(free_fd + 1);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(3);
            const int16_t count = scan_directory(host_current_directory);
            // The sanitizers' own reports need descriptors again.
            limit.rlim_cur = before;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(3);
            std::exit(listed(count) == warm && threads_asked > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The scan's one step, as the fuzz target drives it: what the search gave,
// and a description only for a file whose bytes were read.
TEST_F(Scan, OneStepGivesTheSearchsResultAndTheDescriptionOfAFileRead) {
    const struct {
        const char* what;
        const char* file;  // null: the directory stays empty
        bool memory;       // the file is a link to a process's memory, which opens and fails every read
        int16_t result;
        bool described;
        const char* desc;  // null: left as it was
    } cases[] = {
        {"a file read", "a.ktq", false, host_found_ok, true, "x"},
        {"a file that cannot be read", "memory.ktq", true, host_found_ok, false, nullptr},
        {"no file", nullptr, false, host_file_not_found, false, nullptr},
    };
    for (const auto& c : cases) {
        temp_dir d;
        d.enter();
        if (c.file != nullptr && c.memory) {
            ASSERT_EQ(symlink("/proc/self/mem", d.file(c.file).c_str()), 0) << c.what;
        } else if (c.file != nullptr) {
            write_ktq_text(d.file(c.file), "x");
        }
        file_entry entry{};
        std::memset(entry.desc, 'Z', sizeof entry.desc - 1);
        const char* name = "unset";
        bool described = !c.described;
        EXPECT_EQ(scan_find_entry(host_current_directory, ktq_pattern, &name, &entry, &described), c.result) << c.what;
        EXPECT_EQ(described, c.described) << c.what;
        EXPECT_EQ(std::string(name), c.file != nullptr ? c.file : "unset") << c.what;
        EXPECT_EQ(std::string(entry.desc), c.desc != nullptr ? c.desc : std::string(desc_size - 1, 'Z')) << c.what;
        if (c.described) {
            EXPECT_EQ(entry.size, 58) << c.what;  // 56 header bytes, "x" and its NUL
        }
    }
}

TEST_F(Scan, UnreadableDirectoryIsNotEmpty) {
    write_ktq_text(dir.file("one.ktq"), "x");
    ASSERT_EQ(chmod(dir.path.c_str(), 0311), 0);
    EXPECT_EXIT(
        {
            become_unprivileged();
            std::exit(scan_directory(host_current_directory) == scan_unreadable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Scan, RemovedCurrentDirectoryReadsAsEmpty) {
    write_ktq_text(dir.file("one.ktq"), "x");
    ASSERT_EQ(unlink(dir.file("one.ktq").c_str()), 0);
    ASSERT_EQ(rmdir(dir.path.c_str()), 0);
    EXPECT_EQ(scan_directory(host_current_directory), 0);
}

void* no_memory(std::size_t, std::size_t) { return nullptr; }
int allocations_left = 0;
void* fail_after(std::size_t count, std::size_t size) {
    if (allocations_left-- <= 0) return nullptr;
    return std::calloc(count, size);
}

TEST_F(Scan, OutOfMemory) {
    write_ktq_text(dir.file("one.ktq"), "x");
    write_ktq_text(dir.file("two.ktq"), "y");
    EXPECT_EXIT(
        {
            scan_allocate = no_memory;
            scan_directory(host_current_directory);
        },
        ::testing::ExitedWithCode(3), "^Out of memory$");
    EXPECT_EXIT(
        {
            allocations_left = 2;
            scan_allocate = fail_after;
            scan_directory(host_current_directory);
        },
        ::testing::ExitedWithCode(2), "^Out of memory$");
}

// Memory asked for by the program as a whole, as main hands it over: the
// status tells whether an entry had been taken.
TEST_F(Scan, MemoryThatCannotBeHadAnywhereEndsWithTheScansStatus) {
    if (host_address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer ends a run that asks for more than it has before any new handler";
    }
    const auto ask_too_much = [] {
        std::set_new_handler(scan_out_of_memory);
        // More than any address space holds, 32-bit or 64-bit.
        void* p = ::operator new(std::numeric_limits<std::size_t>::max());
        ::operator delete(p);
        std::exit(0);
    };
    EXPECT_EXIT(ask_too_much(), ::testing::ExitedWithCode(3), "^Out of memory$");
    write_ktq_text(dir.file("one.ktq"), "x");
    EXPECT_EXIT(
        {
            ASSERT_EQ(scan_directory(host_current_directory), 1);
            ask_too_much();
        },
        ::testing::ExitedWithCode(2), "^Out of memory$");
}

}  // namespace

namespace {

// Seconds since 1970 at noon UTC of a day of the proleptic Gregorian
// calendar; noon keeps the local day the same in every time zone.
std::time_t noon_utc(long long year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::time_t>((era * 146097 + doe - 719468) * 86400 + 12 * 3600);
}

// A text with each '#' a question mark, which spares the expected texts
// below the compiler's trigraph warnings.
std::string q(std::string text) {
    std::replace(text.begin(), text.end(), '#', '?');
    return text;
}

// The listing's column: style 4 less its last four characters.
std::string listed_stamp(std::time_t when) {
    date_time dt{};
    find_stamp(when, &dt);
    format_date_time(&dt, 4);
    std::string text = dt.text;
    return text.substr(0, text.size() - 4);
}

TEST(DateEdge, StampsTheFieldsCannotHoldAreShownAsNoDate) {
    const struct {
        std::time_t when;
        const char* shown;
        const char* what;
    } cases[] = {
        {noon_utc(2005, 1, 5), " 1/ 5/ 5 - ", "a date of our time"},
        {noon_utc(32767, 7, 1), " 7/ 1/67 - ", "the last year the field holds"},
        {noon_utc(32768, 7, 1), "##/##/## - ##:##", "the first year it does not"},
        {noon_utc(36812, 3, 1), "##/##/## - ##:##", "year 36812, which wrapped to -24"},
        {noon_utc(-32767, 7, 1), " 7/ 1/-67 - ", "the first year the field holds, before year 0"},
        {noon_utc(-40000, 7, 1), "##/##/## - ##:##", "a year before that"},
        {std::time_t{1} << 62, "##/##/## - ##:##", "a time the C library cannot convert"},
        {-(std::time_t{1} << 62), "##/##/## - ##:##", "the same, far back"},
    };
    for (const auto& c : cases) {
        const std::string shown = listed_stamp(c.when);
        EXPECT_EQ(shown.substr(0, std::strlen(c.shown)), q(c.shown)) << c.what;
        if (shown[0] != '?') continue;
        EXPECT_EQ(shown.size(), 16u) << c.what;
    }
}

// The local time zone for one test, the one before it put back after.
struct zone_for_test {
    std::string saved;
    bool had;
    explicit zone_for_test(const char* tz) {
        const char* previous = std::getenv("TZ");
        had = previous != nullptr;
        if (had) saved = previous;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~zone_for_test() {
        if (had) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    zone_for_test(const zone_for_test&) = delete;
    zone_for_test& operator=(const zone_for_test&) = delete;
};

// The seconds a file system keeps are 64 bits; from there to the fields
// no step may narrow them to a 32-bit time_t, which ends at 2^31 - 1.
TEST(DateEdge, SecondsPast2038GiveTheirFields) {
    const struct {
        const char* zone;
        int64_t when;
        const char* text;  // style 4
        int year;
        const char* what;
    } cases[] = {
        {"UTC0", (int64_t{1} << 31) - 1, " 1/19/38 - 03:14:07 ", 2038, "the last second of a 32-bit time_t"},
        {"UTC0", int64_t{1} << 31, " 1/19/38 - 03:14:08 ", 2038, "the first second past it"},
        {"UTC0", 2219486400, " 5/ 1/40 - 12:00:00 ", 2040, "2040-05-01 12:00"},
        {"UTC0", 4102444800, " 1/ 1/ 0 - 00:00:00 ", 2100, "2100-01-01 00:00"},
        {"UTC0", int64_t{1} << 32, " 2/ 7/ 6 - 06:28:16 ", 2106, "past an unsigned 32-bit count too"},
        // The zone's rule for summer time holds past 2038 as well.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2219486400, " 5/ 1/40 - 14:00:00 ", 2040, "2040-05-01 in summer time"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 4102444800, " 1/ 1/ 0 - 01:00:00 ", 2100, "2100-01-01 in winter time"},
        {"UTC0", -(int64_t{1} << 31) - 1, "12/13/ 1 - 20:45:51 ", 1901, "before a 32-bit time_t begins"},
    };
    for (const auto& c : cases) {
        const zone_for_test zone(c.zone);
        date_time dt{};
        find_stamp(c.when, &dt);
        EXPECT_EQ(dt.year, c.year) << c.what;
        EXPECT_STREQ(format_date_time(&dt, 4)->text, c.text) << c.what;
    }
}

TEST(DateEdge, NoDateKeepsEachStylesWidth) {
    const struct {
        int16_t style;
        const char* text;
    } cases[] = {
        {4, "##/##/## - ##:##:## "},
        {0, "### ##-###-## - ##:##:#### "},
        {1, "### ##, #### - ##:##:## "},
        {3, "  ####### ##, #### - ##:##:##.##"},
        {12, "######,   ####### ##, #### - ##:##:## "},
        {-1, "### ##, #### - ##:##:## "},
    };
    for (const auto& c : cases) {
        date_time dt{};
        dt.year = date_unknown;
        dt.month = 3;  // fields beside an unknown year carry nothing
        EXPECT_EQ(format_date_time(&dt, c.style)->text, q(c.text)) << "style " << c.style;
    }
}

// A file system that keeps times of 64 bits, so that a last change far
// beyond what the fields hold reaches the scan for real.
TEST(DateEdge, FileChangedBeyondTheYearsFieldsListsAsNoDate) {
    if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm to write to";
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", "/dev/shm", 1);
    temp_dir d;
    if (previous != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    reset_entry_table();
    d.enter();
    const std::time_t whens[] = {noon_utc(36812, 3, 1), std::time_t{1} << 62, noon_utc(1999, 12, 31)};
    const char* files[] = {"a.ktq", "b.ktq", "c.ktq"};
    for (int k = 0; k < 3; ++k) {
        write_ktq_text(d.file(files[k]), "x");
        const timespec times[2] = {{whens[k], 0}, {whens[k], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, files[k], times, 0), 0);
        struct stat st {};
        ASSERT_EQ(stat(files[k], &st), 0);
        if (st.st_mtim.tv_sec != whens[k]) GTEST_SKIP() << "/dev/shm does not keep such times";
    }
    ASSERT_EQ(scan_directory(host_current_directory), 3);
    EXPECT_EQ(entry_table[0]->date_time.text, q("##/##/## - ##:##"));
    EXPECT_EQ(entry_table[1]->date_time.text, q("##/##/## - ##:##"));
    EXPECT_EQ(std::string(entry_table[2]->date_time.text).substr(0, 11), "12/31/99 - ");
    reset_entry_table();
}

}  // namespace
