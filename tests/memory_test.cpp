// ktqlist in little memory: a directory of many KTQ files lists whole under
// a small address-space limit, and memory that runs out anywhere ends the
// run with its message and status, never with an abort.
#include <fcntl.h>
#include <sys/mman.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host_sanitizer.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqlist = program_under_test("KTQLIST", KTQLIST_PATH);

// n files f000001.ktq ..., each described by its own number.
void make_files(const temp_dir& d, int n) {
    for (int k = 1; k <= n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.ktq", k);
        char bytes[128];
        const int length = std::snprintf(bytes, sizeof bytes, "%56s%s%d", "", "description ", k) + 1;
        const int fd = open(d.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes, static_cast<std::size_t>(length)), length);
        close(fd);
    }
}

// ktqlist without a terminal, its address space limited to kib KiB (none
// for 0), and its descriptors to files when that is not 0.
program_run run_limited(const temp_dir& d, long kib, int files = 0) {
    std::vector<std::string> argv = {"/usr/bin/prlimit"};
    if (kib > 0) argv.push_back("--as=" + std::to_string(kib * 1024));
    if (files > 0) argv.push_back("--nofile=" + std::to_string(files));
    argv.insert(argv.end(), {"--", ktqlist});
    if (argv.size() == 3) argv = {ktqlist};
    // With the standard streams alone open, as from a shell: a descriptor
    // the tests' own runner left open would count against the limit.
    if (files > 0) {
        argv.insert(argv.begin(), {"/bin/bash", "-c",
                                   "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; "
                                   "done 2>/dev/null; exec \"$@\"",
                                   "bash"});
    }
    return run_program(argv, {.cwd = d.path});
}

// Takes the first n files out of the page cache, so that their reads wait
// for the disk and the scan reads them on its helper threads: false when
// the first of them stays (tmpfs has no cache to drop). Pages the kernel
// has not yet put on its lists stay for a moment: asked a few times.
bool evict_first(const temp_dir& d, int n) {
    bool first_evicted = false;
    for (int k = 1; k <= n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.ktq", k);
        const int fd = open(d.file(name).c_str(), O_RDONLY);
        if (fd < 0) return false;
        fdatasync(fd);
        // Asked by mincore, which reads nothing back: a read that may not
        // wait still starts the kernel reading the page in again.
        void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return false;
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            unsigned char in_memory = 1;
            if (mincore(map, 4096, &in_memory) == 0 && (in_memory & 1) == 0) {
                if (k == 1) first_evicted = true;
                break;
            }
            usleep(1000);
        }
        munmap(map, 4096);
        close(fd);
    }
    return first_evicted;
}

class LittleMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (host_address_sanitizer) {
            GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
        }
    }
};

TEST_F(LittleMemory, HundredThousandFilesListWholeInSixMegabytes) {
    temp_dir d;
    make_files(d, 100000);
    const program_run free_run = run_limited(d, 0);
    ASSERT_EQ(free_run.exit_status, 0) << free_run.err;
    const program_run run = run_limited(d, 6 * 1024);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, free_run.out);
    EXPECT_EQ(run.err.find("Out of memory"), std::string::npos);
    // The first 200 in name order, and nothing of the rest.
    EXPECT_NE(run.out.find("\rf000001 "), std::string::npos);
    EXPECT_NE(run.out.find("\nf000200 "), std::string::npos);
    EXPECT_EQ(run.out.find("f000201"), std::string::npos);
    const std::string summary = "200 *.KTQ files found in " + d.path;
    ASSERT_GE(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);

    // Files the cache does not hold are read on helper threads, whose
    // stacks must fit beside the rest; and with one descriptor beside the
    // standard streams, one after another.
    const struct {
        long kib;
        int files;
    } limits[] = {{6 * 1024, 0}, {0, 4}, {6 * 1024, 4}};
    for (const auto& limit : limits) {
        if (!evict_first(d, 200)) GTEST_SKIP() << "the files' pages cannot be dropped from the cache here";
        const program_run cold = run_limited(d, limit.kib, limit.files);
        EXPECT_EQ(cold.exit_status, 0) << limit.kib << " KiB, " << limit.files << " files: " << cold.err;
        EXPECT_EQ(cold.out, free_run.out) << limit.kib << " KiB, " << limit.files << " files";
    }
}

// Limits from where the program cannot even be loaded up to where it lists
// whole: the run fails at each allocation in turn, and every one of them
// must end in "Out of memory" with 3 before the first entry is taken and 2
// after it.
TEST_F(LittleMemory, EveryShortageEndsWithOutOfMemoryAndTheScansStatus) {
    temp_dir d;
    make_files(d, 300);
    const program_run free_run = run_limited(d, 0);
    ASSERT_EQ(free_run.exit_status, 0);

    // The least limit it lists whole in, to the KiB.
    long low = 256;
    long high = 64 * 1024;
    ASSERT_EQ(run_limited(d, high).out, free_run.out);
    while (high - low > 1) {
        const long mid = (low + high) / 2;
        (run_limited(d, mid).exit_status == 0 ? high : low) = mid;
    }

    int seen[256] = {};
    for (long kib = high - 1024; kib <= high; kib += 4) {
        const program_run run = run_limited(d, kib);
        ASSERT_EQ(run.signal, 0) << kib << " KiB: " << run.err;
        ASSERT_GE(run.exit_status, 0) << kib << " KiB";
        ++seen[run.exit_status & 0xFF];
        switch (run.exit_status) {
            case 0:
                EXPECT_EQ(run.out, free_run.out) << kib << " KiB";
                break;
            case 2:
            case 3:
                EXPECT_EQ(run.out, "") << kib << " KiB";
                EXPECT_EQ(run.err, "Out of memory") << kib << " KiB";
                break;
            case 127:  // the loader could not map the program or its C library
                break;
            default:
                ADD_FAILURE() << kib << " KiB: status " << run.exit_status << ": " << run.err;
        }
    }
    // A shortage after the first entry (status 2) is left to the next
    // test: with the first heap block holding every entry, no address
    // space limit falls between the first entry and the last.
    EXPECT_GT(seen[3], 0);
    EXPECT_GT(seen[0], 0);
}

// Every request for memory made the first to fail in turn, through an
// allocator preloaded into ktqlist: each run lists whole (a request the C
// library can do without, such as a stream's buffer) or ends with "Out of
// memory", 3 while no entry is taken and 2 after, what it wrote before
// the shortage the start of the whole list; each ending is seen.
TEST(AllocationFailure, EachRequestThatFailsEndsWithOutOfMemoryAndTheScansStatus) {
    if (host_any_sanitizer) GTEST_SKIP() << "a checker's own allocator stands in front of any preloaded one";
    temp_dir d;
    make_files(d, 300);
    const std::string preload = std::string("LD_PRELOAD=") + FAILING_ALLOC_PATH;
    const std::string count_file = d.path + "/requests";
    const program_run free_run = run_program(
        {ktqlist}, {.cwd = d.path,
                    .extra_env = {preload, "KTQ_FAIL_ALLOCATION=0", "KTQ_ALLOCATION_COUNT=" + count_file}});
    ASSERT_EQ(free_run.exit_status, 0) << free_run.err;
    const int requests = std::atoi(read_file(count_file).c_str());
    std::remove(count_file.c_str());
    // An entry each and a few more: the counting saw the run's requests.
    ASSERT_GE(requests, 200);
    ASSERT_LE(requests, 2000);
    int seen[256] = {};
    for (int failing = 1; failing <= requests + 1; ++failing) {
        program_options o;
        o.cwd = d.path;
        o.extra_env = {preload, "KTQ_FAIL_ALLOCATION=" + std::to_string(failing)};
        const program_run run = run_program({ktqlist}, o);
        ASSERT_EQ(run.signal, 0) << "request " << failing << ": " << run.err;
        ASSERT_GE(run.exit_status, 0) << "request " << failing;
        ++seen[run.exit_status & 0xFF];
        if (run.exit_status == 0 || failing > requests) {
            EXPECT_EQ(run.exit_status, 0) << "request " << failing << ": " << run.err;
            EXPECT_EQ(run.out, free_run.out) << "request " << failing;
            EXPECT_EQ(run.err, free_run.err) << "request " << failing;
            continue;
        }
        EXPECT_TRUE(run.exit_status == 2 || run.exit_status == 3)
            << "request " << failing << ": status " << run.exit_status << ": " << run.err;
        const std::string message = "Out of memory";
        ASSERT_GE(run.err.size(), message.size()) << "request " << failing;
        EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message) << "request " << failing;
        EXPECT_EQ(free_run.err.rfind(run.err.substr(0, run.err.size() - message.size()), 0), 0U)
            << "request " << failing;
        EXPECT_EQ(free_run.out.rfind(run.out, 0), 0U) << "request " << failing;
        if (run.exit_status == 3) {
            EXPECT_EQ(run.out, "") << "request " << failing;
        }
    }
    EXPECT_GT(seen[3], 0);
    EXPECT_GT(seen[2], 0);
}

// The directory text is taken without the heap when it fits a page; a
// deeper directory is shown whole all the same.
TEST(DirectoryText, DeeperThanAPageIsShownWhole) {
    temp_dir d;
    const std::string step(200, 'd');
    std::string path = d.path;
    std::string cds;
    for (int k = 0; k < 25; ++k) {
        path += "/" + step;
        cds += "mkdir " + step + " && cd -P " + step + " && ";
    }
    ASSERT_GT(path.size(), 4096u);
    cds += "printf '%56s%s\\0' '' deep > one.ktq && exec \"$0\"";
    const program_run run = run_program({"/bin/sh", "-c", cds, ktqlist}, {.cwd = d.path});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("\rList of *.KTQ files in " + path + "\n\r"), std::string::npos) << run.out.substr(0, 200);
    const std::string summary = "1 *.KTQ files found in " + path;
    ASSERT_GE(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
    EXPECT_NE(run.out.find(" deep "), std::string::npos);
    // Left for the directory's own removal, which goes one level at a time.
    ASSERT_EQ(run_program({"/bin/sh", "-c", "rm -rf " + step}, {.cwd = d.path}).exit_status, 0);
}

}  // namespace
