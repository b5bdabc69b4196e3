// The read-ahead: every kept name's file read once, by the threads the
// file system calls for, each record showing the file that was opened.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <linux/magic.h>

#include "platform/host_clock.h"
#include "platform/host_dir_read.h"
#include "platform/host_file.h"
#include "platform/host_fs_kind.h"
#include "platform/host_read_ahead.h"
#include "platform/host_threads.h"
#include "tests/test_dir.h"

namespace {

// The system's services as a test sets them, put back at the end.
struct seams {
    ssize_t (*real_nowait)(int, void*, std::size_t, off_t) = host_pread_nowait;
    int (*real_openat)(int, const char*, int) = host_openat;
    int (*real_cpus)() = host_usable_cpus;
    int64_t (*real_clock)() = host_monotonic_ns;
    uint32_t (*real_fs_type)(int) = host_fs_type_of;
    void (*real_will_need)(const host_file*, int64_t, int64_t) = host_will_need;
    ~seams() {
        host_monotonic_ns = real_clock;
        host_fs_type_of = real_fs_type;
        host_will_need = real_will_need;
        host_pread = pread;
        host_pread_nowait = real_nowait;
        host_openat = real_openat;
        host_usable_cpus = real_cpus;
        host_start_thread = pthread_create;
    }
};

// Which thread did what: opens and reads off the thread that started the
// read-ahead, and the helpers started.
pthread_t starting_thread;
std::atomic<int> opens{0};
std::atomic<int> opens_elsewhere{0};
std::atomic<int> reads{0};
std::atomic<int> reads_elsewhere{0};
std::atomic<int> threads_started{0};
std::atomic<int> reads_before_helpers{-1};  // files read when the first helper started
std::atomic<int> nowait_asks{0};  // reads that may not wait
std::atomic<int> advised{0};      // files the kernel was told to read ahead
int table_at_first_helper = -1;   // the size of the descriptor table when the first helper started
int table_size();
int (*plain_openat)(int, const char*, int) = nullptr;
// The clock as a test sets it: each reading a fixed step after the last,
// so that every file seems to take that step, however busy the machine.
std::atomic<int64_t> clock_now{0};
int64_t clock_step_ns = 0;

void count_reset() {
    starting_thread = pthread_self();
    opens = 0;
    opens_elsewhere = 0;
    reads = 0;
    reads_elsewhere = 0;
    threads_started = 0;
    reads_before_helpers = -1;
    nowait_asks = 0;
    advised = 0;
    table_at_first_helper = -1;
}
bool elsewhere() { return pthread_equal(pthread_self(), starting_thread) == 0; }

int counted_openat(int dir, const char* name, int flags) {
    ++opens;
    if (elsewhere()) ++opens_elsewhere;
    return plain_openat(dir, name, flags);
}
// An open that waits for an inode from the disk: the starting thread
// cannot open every file before the helpers are under way.
int slow_counted_openat(int dir, const char* name, int flags) {
    usleep(500);
    return counted_openat(dir, name, flags);
}
ssize_t counted_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    ++reads;
    if (elsewhere()) ++reads_elsewhere;
    return pread(fd, buffer, n, offset);
}
ssize_t slow_counted_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    usleep(1000);
    return counted_pread(fd, buffer, n, offset);
}
// A read from the disk beneath, on the test's clock: the open before it
// seems instant (its inode was cached), the read does not.
ssize_t disk_counted_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    clock_now.fetch_add(100 * 1000);
    return counted_pread(fd, buffer, n, offset);
}
ssize_t nothing_cached(int, void*, std::size_t, off_t) {
    ++nowait_asks;
    errno = EAGAIN;
    return -1;
}
ssize_t cannot_tell(int, void*, std::size_t, off_t) {
    ++nowait_asks;
    errno = EOPNOTSUPP;
    return -1;
}
// A cache that holds every file, whatever the folder the test runs in can
// say (tmpfs, say, cannot be asked).
ssize_t all_cached(int fd, void* buffer, std::size_t n, off_t offset) {
    ++nowait_asks;
    return pread(fd, buffer, n, offset);
}
void counted_will_need(const host_file* file, int64_t offset, int64_t length) {
    ++advised;
    host_advise_will_need(file, offset, length);
}

int64_t stepping_clock() { return clock_now.fetch_add(clock_step_ns) + clock_step_ns; }
constexpr int64_t quick_file_ns = 1000;           // a file read from memory
constexpr int64_t slow_file_ns = 1000 * 1000;     // a file a server answers
// What statfs would say of the folder's file system: none known.
constexpr uint32_t unknown_fs = 0x7e577e57;
uint32_t fs_type_set = unknown_fs;
uint32_t set_fs_type(int) { return fs_type_set; }
int counted_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*work)(void*), void* arg) {
    int none = -1;
    reads_before_helpers.compare_exchange_strong(none, reads.load());
    if (table_at_first_helper < 0) table_at_first_helper = table_size();
    const int error = pthread_create(thread, attr, work, arg);
    if (error == 0) ++threads_started;
    return error;
}
int one_cpu() { return 1; }
int four_cpus() { return 4; }

// n files a000.ktq ..., each described by its number at byte 56.
void make_files(const temp_dir& d, int n) {
    for (int k = 0; k < n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "a%03d.ktq", k);
        write_ktq_text(d.file(name), "file " + std::to_string(k));
    }
}

// The kept names of a directory, and what the read-ahead made of them.
struct read_result {
    std::unique_ptr<host_kept_names> kept = std::make_unique<host_kept_names>();
    std::unique_ptr<host_described[]> described = std::make_unique<host_described[]>(host_find_most);
    int dir = -1;
    ~read_result() {
        if (dir >= 0) close(dir);
    }
    const host_described& of(int at) const { return described[kept->order[at]]; }
    std::string bytes(int at) const { return std::string(of(at).bytes, static_cast<std::size_t>(of(at).got)); }
};

void read_all(const temp_dir& d, read_result* r) {
    r->dir = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(r->dir, 0);
    ASSERT_EQ(host_read_names(r->kept.get(), r->dir, "*.ktq", {false, false}), 0);
    host_kept_sort(r->kept.get());
    for (int k = 0; k < host_find_most; ++k) r->described[k] = host_described{};
    count_reset();
    const host_fs_way way = host_fs_way_of_type(host_fs_type_of(r->dir));
    host_read_ahead(r->kept.get(), host_read_request{r->dir, false, 56, 39, way}, r->described.get());
}

// The system as a row of a test has it: the file system statfs names, how
// reads that may not wait and reads that do answer, what each file seems
// to take on the test's clock, the CPUs and the opens; threads, advice and
// every call counted.
struct stand_ins {
    uint32_t fs;
    ssize_t (*nowait)(int, void*, std::size_t, off_t);
    ssize_t (*blocking)(int, void*, std::size_t, off_t);
    int64_t file_ns;
    int (*cpus)();
    int (*open)(int, const char*, int);
};
void use_stand_ins(const seams& s, const stand_ins& w) {
    plain_openat = s.real_openat;
    host_openat = w.open;
    host_pread_nowait = w.nowait;
    host_pread = w.blocking;
    host_usable_cpus = w.cpus;
    host_start_thread = counted_thread;
    host_will_need = counted_will_need;
    host_monotonic_ns = stepping_clock;
    clock_step_ns = w.file_ns;
    fs_type_set = w.fs;
    host_fs_type_of = set_fs_type;
}

// Descriptors the process holds open.
int open_descriptors() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Every file described by its own bytes.
void expect_every_file_read(const read_result& r, int n, const char* what) {
    ASSERT_EQ(r.kept->count, n) << what;
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(r.of(k).state, host_read_done) << what << ": file " << k;
        EXPECT_EQ(r.bytes(k).substr(0, 5 + std::to_string(k).size()), "file " + std::to_string(k)) << what;
    }
}

// Each way of reading ahead is taken where the file system's kind and the
// files' answers call for it, and its threads do their share: with helpers
// that did nothing, the pass one by one at the end would read every file on
// the starting thread. The clock is the test's: a file takes what the row
// says, however busy the machine.
TEST(ReadAhead, HelpersDoTheirShareOnlyWhereTheyPay) {
    enum class ahead { none, kernel, helpers_at_once, helpers_after_one };
    const struct {
        const char* what;
        uint32_t fs;  // what statfs says
        ssize_t (*nowait)(int, void*, std::size_t, off_t);
        ssize_t (*blocking)(int, void*, std::size_t, off_t);
        int64_t file_ns;  // what each file seems to take
        int (*cpus)();
        int (*open)(int, const char*, int);
        ahead how;
        bool opened_elsewhere;  // some files were opened on helpers
        bool cache_asked;       // reads that may not wait were tried
        int advised;            // files the kernel was told of: every one, all but the first, or none
    } cases[] = {
        {"in the cache", unknown_fs, all_cached, counted_pread, quick_file_ns, four_cpus, counted_openat, ahead::none,
         false, true, 0},
        {"not in the cache, four CPUs", unknown_fs, nothing_cached, counted_pread, quick_file_ns, four_cpus,
         slow_counted_openat, ahead::kernel, true, true, 120},
        {"not in the cache, one CPU", unknown_fs, nothing_cached, counted_pread, quick_file_ns, one_cpu,
         slow_counted_openat, ahead::kernel, false, true, 120},
        {"cannot tell, answers at once", unknown_fs, cannot_tell, counted_pread, quick_file_ns, four_cpus,
         counted_openat, ahead::none, false, true, 0},
        {"cannot tell, answers slowly", unknown_fs, cannot_tell, slow_counted_pread, slow_file_ns, four_cpus,
         counted_openat, ahead::helpers_after_one, true, true, 0},
        {"cannot tell, slowly, on one CPU", unknown_fs, cannot_tell, slow_counted_pread, slow_file_ns, one_cpu,
         counted_openat, ahead::helpers_after_one, true, true, 0},
        {"ext4, not in the cache, four CPUs", EXT4_SUPER_MAGIC, nothing_cached, counted_pread, quick_file_ns,
         four_cpus, slow_counted_openat, ahead::kernel, true, true, 120},
        {"ext4, in the cache", EXT4_SUPER_MAGIC, all_cached, counted_pread, quick_file_ns, four_cpus, counted_openat,
         ahead::none, false, true, 0},
        {"XFS, not in the cache, four CPUs: one thread", XFS_SUPER_MAGIC, nothing_cached, counted_pread,
         quick_file_ns, four_cpus, slow_counted_openat, ahead::kernel, false, true, 120},
        {"btrfs, not in the cache, four CPUs: one thread", BTRFS_SUPER_MAGIC, nothing_cached, counted_pread,
         quick_file_ns, four_cpus, slow_counted_openat, ahead::kernel, false, true, 120},
        {"overlayfs, cold", OVERLAYFS_SUPER_MAGIC, cannot_tell, counted_pread, 100 * 1000, four_cpus,
         slow_counted_openat, ahead::kernel, true, false, 120},
        {"overlayfs, cold, one CPU", OVERLAYFS_SUPER_MAGIC, cannot_tell, counted_pread, 100 * 1000, one_cpu,
         counted_openat, ahead::kernel, false, false, 120},
        {"overlayfs, slow as a share: still a disk", OVERLAYFS_SUPER_MAGIC, cannot_tell, counted_pread,
         slow_file_ns, four_cpus, slow_counted_openat, ahead::kernel, true, false, 120},
        {"overlayfs, warm", OVERLAYFS_SUPER_MAGIC, cannot_tell, counted_pread, quick_file_ns, four_cpus,
         counted_openat, ahead::none, false, true, 0},
        {"tmpfs", TMPFS_MAGIC, cannot_tell, counted_pread, slow_file_ns, four_cpus, counted_openat, ahead::none,
         false, false, 0},
        {"ramfs", RAMFS_MAGIC, cannot_tell, counted_pread, slow_file_ns, four_cpus, counted_openat, ahead::none,
         false, false, 0},
        {"FUSE", FUSE_SUPER_MAGIC, cannot_tell, slow_counted_pread, slow_file_ns, four_cpus, counted_openat,
         ahead::helpers_at_once, true, false, 0},
        {"FUSE, one CPU", FUSE_SUPER_MAGIC, cannot_tell, slow_counted_pread, slow_file_ns, one_cpu, counted_openat,
         ahead::helpers_at_once, true, false, 0},
        {"NFS, even when its answers seem quick", NFS_SUPER_MAGIC, all_cached, slow_counted_pread, quick_file_ns,
         four_cpus, counted_openat, ahead::helpers_at_once, true, false, 0},
        {"overlayfs, the inodes cached but not the bytes", OVERLAYFS_SUPER_MAGIC, cannot_tell, disk_counted_pread, 0,
         four_cpus, slow_counted_openat, ahead::kernel, true, true, 119},
        {"ext4, in the cache, each file slow on a busy machine", EXT4_SUPER_MAGIC, all_cached, counted_pread,
         100 * 1000, four_cpus, counted_openat, ahead::none, false, true, 0},
    };
    temp_dir d;
    make_files(d, 120);
    for (const auto& c : cases) {
        seams s;
        use_stand_ins(s, {c.fs, c.nowait, c.blocking, c.file_ns, c.cpus, c.open});
        const int open_before = open_descriptors();
        read_result r;
        read_all(d, &r);
        expect_every_file_read(r, 120, c.what);
        EXPECT_EQ(opens, 120) << c.what << ": each file opened once";
        EXPECT_EQ(open_descriptors(), open_before + 1) << c.what << ": every file closed, the folder still open";
        const bool helpers = c.how == ahead::helpers_at_once || c.how == ahead::helpers_after_one;
        EXPECT_EQ(threads_started > 0, c.opened_elsewhere) << c.what;
        EXPECT_EQ(opens_elsewhere > 0, c.opened_elsewhere) << c.what;
        EXPECT_EQ(reads_elsewhere > 0, helpers) << c.what;
        EXPECT_LE(reads, 120) << c.what << ": no file read twice";
        EXPECT_EQ(nowait_asks > 0, c.cache_asked) << c.what;
        // The kernel is told of every file from the first whose open or
        // read went to the disk, or of none.
        EXPECT_EQ(advised, c.advised) << c.what;

        // Started at the first slow file, or before any: every file but
        // those read first on helpers.
        if (helpers) {
            EXPECT_EQ(reads_before_helpers, c.how == ahead::helpers_at_once ? 0 : 1) << c.what;
            EXPECT_GE(reads_elsewhere, 100) << c.what;
        } else if (c.opened_elsewhere) {
            EXPECT_GE(opens_elsewhere, 20) << c.what;
        }
    }
}

// In a child whose descriptor table is full but for a few at its end (for
// the folder and the test's own look at the table): 0 when the helpers
// found it grown for every file they may hold, rather than growing it
// under each other (each growth waits a tick of the clock for all).
int table_grown_before_helpers(const temp_dir& d, uint32_t fs, ssize_t (*nowait)(int, void*, std::size_t, off_t),
                               int64_t file_ns) {
    const int size = table_size();
    const int place = open("/", O_PATH | O_CLOEXEC);
    if (size <= 0 || place < 0) return 3;
    // The files opened now must grow the table.
    constexpr int left_free = 8;
    for (;;) {
        const int taken = fcntl(place, F_DUPFD_CLOEXEC, 0);
        if (taken < 0) return 3;
        if (taken >= size - 1 - left_free) break;
    }
    if (table_size() != size) return 3;
    seams s;
    use_stand_ins(s, {fs, nowait, counted_pread, file_ns, four_cpus, counted_openat});
    read_result r;
    read_all(d, &r);
    if (threads_started == 0) return 4;
    return table_at_first_helper > size ? 0 : 5;
}

TEST(ReadAhead, HelpersFindTheDescriptorTableGrown) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < static_cast<rlim_t>(table_size()) + 300) GTEST_SKIP() << "the descriptor limit is too low here";
    temp_dir d;
    make_files(d, 120);
    EXPECT_EXIT(std::exit(table_grown_before_helpers(d, FUSE_SUPER_MAGIC, cannot_tell, slow_file_ns)),
                ::testing::ExitedWithCode(0), "")
        << "a share's helpers";
    EXPECT_EXIT(std::exit(table_grown_before_helpers(d, EXT4_SUPER_MAGIC, nothing_cached, quick_file_ns)),
                ::testing::ExitedWithCode(0), "")
        << "a cold disk's threads";
}

// Each kind of file system the list knows is read as its kind wants; a
// type the table does not hold is of no kind known.
TEST(FsKind, EachTypeHasTheWayItsFileSystemWants) {
    const struct {
        const char* what;
        uint32_t type;
        host_fs_kind kind;
        int open_threads;
    } cases[] = {
        {"ext4", EXT4_SUPER_MAGIC, host_fs_disk, 4},
        {"XFS", XFS_SUPER_MAGIC, host_fs_disk, 1},
        {"btrfs", BTRFS_SUPER_MAGIC, host_fs_disk, 1},
        {"overlayfs", OVERLAYFS_SUPER_MAGIC, host_fs_disk, 4},
        {"F2FS", F2FS_SUPER_MAGIC, host_fs_disk, 1},
        {"tmpfs", TMPFS_MAGIC, host_fs_memory, 1},
        {"ramfs", RAMFS_MAGIC, host_fs_memory, 1},
        {"NFS", NFS_SUPER_MAGIC, host_fs_remote, 1},
        {"SMB", SMB_SUPER_MAGIC, host_fs_remote, 1},
        {"CIFS", CIFS_SUPER_MAGIC, host_fs_remote, 1},
        {"SMB2", SMB2_SUPER_MAGIC, host_fs_remote, 1},
        {"9p", V9FS_MAGIC, host_fs_remote, 1},
        {"Ceph", CEPH_SUPER_MAGIC, host_fs_remote, 1},
        {"FUSE", FUSE_SUPER_MAGIC, host_fs_remote, 1},
        {"none said", 0, host_fs_unknown, 1},
        {"squashfs, not known", SQUASHFS_MAGIC, host_fs_unknown, 1},
        {"ext4's type with a high bit more", EXT4_SUPER_MAGIC | 0x80000000u, host_fs_unknown, 1},
    };
    for (const auto& c : cases) {
        const host_fs_way way = host_fs_way_of_type(c.type);
        EXPECT_EQ(way.kind, c.kind) << c.what;
        EXPECT_EQ(way.open_threads, c.open_threads) << c.what;
    }
}

// The type is the file system's own, of the folder named or the current
// one: /proc is no disk.
TEST(FsKind, TheTypeIsWhatTheFolderLiesOn) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    EXPECT_EQ(host_fs_type_of(proc), static_cast<uint32_t>(PROC_SUPER_MAGIC));
    close(proc);
    EXPECT_EQ(host_fs_type_of(-1), 0u) << "no folder, no type";
    const std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir("/proc"), 0);
    EXPECT_EQ(host_fs_type_of(host_current_directory), static_cast<uint32_t>(PROC_SUPER_MAGIC));
    ASSERT_EQ(chdir(here.c_str()), 0);
}

// On a disk whose cache really lacks the files, the kernel reads them ahead
// for threads that only open and advise: the files are read all the same.
// The pages are dropped with posix_fadvise; a file system without a cache to
// drop them from (tmpfs) cannot show it.
TEST(ReadAhead, FilesTheCacheReallyLacksAreOpenedOnHelpersAndRead) {
    temp_dir d;
    make_files(d, 200);
    bool evicted = false;
    for (int k = 0; k < 200; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "a%03d.ktq", k);
        const int fd = open(d.file(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        fdatasync(fd);
        // Asked by mincore, which reads nothing back (a read that may not
        // wait still starts the kernel reading).
        void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        for (int attempt = 0; attempt < 20; ++attempt) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            unsigned char in_memory = 1;
            if (mincore(map, 4096, &in_memory) == 0 && (in_memory & 1) == 0) {
                if (k == 0) evicted = true;
                break;
            }
            usleep(1000);
        }
        munmap(map, 4096);
        close(fd);
    }
    if (!evicted) GTEST_SKIP() << "the files' pages cannot be dropped from the cache here";
    seams s;
    fs_type_set = unknown_fs;
    host_fs_type_of = set_fs_type;
    host_usable_cpus = four_cpus;
    host_start_thread = counted_thread;
    plain_openat = s.real_openat;
    host_openat = slow_counted_openat;  // the inodes are still in memory
    read_result r;
    read_all(d, &r);
    expect_every_file_read(r, 200, "cold");
    EXPECT_GT(threads_started, 0);
    EXPECT_GT(opens_elsewhere, 0);
}

// The name of a file the directory gave as a regular one is given to a
// FIFO or a directory just before it is opened. Such a file is no KTQ file:
// it is left out, and a FIFO is not waited on, however the files are read.
const char* victim = nullptr;
enum class swap_to { fifo, directory } swap_kind;
std::atomic<bool> swapped{false};
int openat_after_swap(int dir, const char* name, int flags) {
    if (std::strcmp(name, victim) == 0 && !swapped.exchange(true)) {
        unlinkat(dir, name, 0);
        if (swap_kind == swap_to::fifo) {
            mkfifoat(dir, name, 0644);
        } else {
            mkdirat(dir, name, 0755);
        }
    }
    return plain_openat(dir, name, flags);
}

TEST(ReadAhead, AFileSwappedForAFifoOrADirectoryBeforeItsOpenIsLeftOut) {
    const struct {
        const char* what;
        ssize_t (*nowait)(int, void*, std::size_t, off_t);
        ssize_t (*blocking)(int, void*, std::size_t, off_t);
        const char* victim;  // the first file, read on the starting thread, or a later one
        uint32_t fs;
    } paths[] = {
        {"in the cache, one by one", host_pread_nowait, pread, "a005.ktq", unknown_fs},
        {"the first of files not in the cache", nothing_cached, pread, "a000.ktq", unknown_fs},
        {"opened ahead on helpers", nothing_cached, pread, "a040.ktq", unknown_fs},
        {"read on helpers, slowly", cannot_tell, slow_counted_pread, "a040.ktq", unknown_fs},
        {"read on helpers from the first", cannot_tell, pread, "a040.ktq", FUSE_SUPER_MAGIC},
        {"in memory, one by one", cannot_tell, pread, "a040.ktq", TMPFS_MAGIC},
    };
    const struct {
        const char* what;
        swap_to kind;
    } kinds[] = {{"a FIFO", swap_to::fifo}, {"a directory", swap_to::directory}};
    for (const auto& path : paths) {
        for (const auto& kind : kinds) {
            for (int round = 0; round < 5; ++round) {
                temp_dir d;
                make_files(d, 60);
                seams s;
                plain_openat = s.real_openat;
                host_openat = openat_after_swap;
                host_pread_nowait = path.nowait;
                host_pread = path.blocking;
                host_usable_cpus = four_cpus;
                victim = path.victim;
                fs_type_set = path.fs;
                host_fs_type_of = set_fs_type;
                swap_kind = kind.kind;
                swapped = false;
                read_result r;
                // A FIFO read would wait for a writer that never comes.
                alarm(10);
                read_all(d, &r);
                alarm(0);
                ASSERT_TRUE(swapped) << path.what << ", " << kind.what;
                ASSERT_EQ(r.kept->count, 60);
                for (int k = 0; k < 60; ++k) {
                    char name[32];
                    std::snprintf(name, sizeof name, "a%03d.ktq", k);
                    const bool is_victim = std::strcmp(name, victim) == 0;
                    EXPECT_EQ(r.of(k).state, is_victim ? host_read_other : host_read_done)
                        << path.what << ", " << kind.what << ": " << name;
                }
                if (kind.kind == swap_to::directory) rmdir(d.file(victim).c_str());
            }
        }
    }
}

// The descriptor table's size, as the kernel reports it.
int table_size() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
    }
    return -1;
}

// The table is grown once, before any helper shares it, to hold every file
// that will be open at once; and not beyond what the process may open.
TEST(ReadAhead, TheDescriptorTableGrowsOnceBeforeTheFilesAreOpened) {
    const int before = table_size();
    ASSERT_GT(before, 0);
    // The lowest descriptor free: where the reserve starts counting.
    const int low = open("/", O_PATH | O_CLOEXEC);
    ASSERT_GE(low, 0);
    close(low);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int more = before + 100;
    if (static_cast<rlim_t>(low + more) >= limit.rlim_cur) GTEST_SKIP() << "the descriptor limit is too low here";
    host_reserve_descriptors(more);
    EXPECT_GT(table_size(), low + more);
    // Past the limit, nothing happens (and nothing fails).
    const int grown = table_size();
    host_reserve_descriptors(static_cast<int>(limit.rlim_cur));
    EXPECT_EQ(table_size(), grown);
    // The descriptors it took to grow the table are given back.
    EXPECT_EQ(fcntl(low, F_GETFD), -1);
    EXPECT_EQ(fcntl(low + more, F_GETFD), -1);
}

// The CPUs a run may use are those it is bound to, as taskset binds it.
TEST(ReadAhead, UsableCpusAreThoseTheProcessIsBoundTo) {
    EXPECT_EXIT(
        {
            cpu_set_t mine;
            if (sched_getaffinity(0, sizeof mine, &mine) != 0) std::exit(3);
            int first = 0;
            while (!CPU_ISSET(first, &mine)) ++first;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(3);
            std::exit(host_usable_cpus() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(host_usable_cpus(), CPU_COUNT(&mine));
}

// Short of address space for every helper's stack, fewer helpers start,
// not none: a share's files would otherwise wait on one thread.
std::atomic<int> helper_runs{0};
void count_run(void*) { helper_runs.fetch_add(1); }

// In a child: 0 when fewer helpers than asked started, but some.
int helpers_under_a_tight_limit() {
    const long page = sysconf(_SC_PAGESIZE);
    const long least = sysconf(_SC_THREAD_STACK_MIN);
    const long stack = least > static_cast<long>(host_helper_stack) ? least : static_cast<long>(host_helper_stack);
    const long each = page + (stack + page - 1) / page * page;
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    if (pages <= 0) return 3;
    // Room for a quarter of the stacks, and a little for the rest.
    const rlim_t limit = static_cast<rlim_t>(pages * page + each * (host_helpers_most / 4) + 256 * 1024);
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) return 3;
    const int started = host_run_helpers(host_helpers_most, count_run, nullptr);
    if (started <= 0) return 4;
    if (started >= host_helpers_most) return 5;
    return helper_runs.load() == started + 1 ? 0 : 6;
}

TEST(ReadAhead, FewerHelpersStartWhereNotAllTheirStacksFit) {
    if (host_any_sanitizer) GTEST_SKIP() << "a checker's stacks and shadow memory need far more than the limit leaves";
    EXPECT_EXIT(std::exit(helpers_under_a_tight_limit()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
