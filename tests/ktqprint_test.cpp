// ktqprint from end to end, through a real print scheduler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/private_cupsd.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);
const std::string notice = "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n";

class Ktqprint : public ::testing::Test {
protected:
    private_cupsd cupsd;
    temp_dir dir;

    void start(const cupsd_setup& setup) {
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    program_run run(bool unprivileged = false) {
        program_options o;
        o.cwd = dir.path;
        o.extra_env = {"CUPS_SERVER=" + (cupsd.socket.empty() ? std::string("/nonexistent/cups.sock") : cupsd.socket)};
        o.unprivileged = unprivileged;
        return run_program({ktqprint}, o);
    }

    std::string job_bytes(int job) {
        const std::string path = cupsd.out_dir + "/job-" + std::to_string(job);
        EXPECT_TRUE(wait_for_file(path, 60)) << "no job " << job << " reached the printer; scheduler log:\n"
                                            << read_file(cupsd.root + "/log/error_log");
        return read_file(path);
    }
};

TEST_F(Ktqprint, PrintsTheExactListThroughTheScheduler) {
    start({});
    write_ktq_text(dir.file("LETTERS.KTQ"), "Letters to the bank");
    set_mtime(dir.file("LETTERS.KTQ"), 1989, 1, 5, 14, 23, 8);
    write_ktq(dir.file("b.ktq"), std::string("no end"), 0);
    set_mtime(dir.file("b.ktq"), 2003, 11, 30, 9, 5, 0);

    const program_run r = run();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, notice);
    EXPECT_EQ(r.out, "");

    const std::string expected = "\rList of *.KTQ files in " + dir.path + "\n\r" +
                                 "b           62 11/30/ 3 - 09:05 no end" + std::string(33, '\xFF') + "\n\r" +
                                 "LETTERS     76  1/ 5/89 - 14:23 Letters to the bank" + std::string(20, ' ') +
                                 "\n\r" + "2 *.KTQ files found in " + dir.path + "\f";
    EXPECT_EQ(job_bytes(1), expected);
}

TEST_F(Ktqprint, LongListKeepsItsPagesAndBlocks) {
    start({});
    for (int k = 0; k < 120; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "n%03d.ktq", k);
        write_ktq_text(dir.file(name), "entry " + std::to_string(k));
    }
    const program_run r = run();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string bytes = job_bytes(1);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), 3);  // after entries 53 and 107, and the last
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 121);
    EXPECT_NE(bytes.find("entry 52" + std::string(31, ' ') + "\n\r\fn053"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), dir.path.substr(dir.path.size() - 1) + "\f");
    EXPECT_GT(bytes.size(), 4U * 512);
}

TEST_F(Ktqprint, NoKtqFileSendsNoJob) {
    start({});
    write_ktq_text(dir.file("readme.txt"), "not a list");
    const program_run r = run();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "No *.KTQ files in " + dir.path);
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

TEST_F(Ktqprint, NoSchedulerOrNoDefaultQueue) {
    write_ktq_text(dir.file("a.ktq"), "x");
    program_run r = run();
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.err, "Problem opening printer");

    start({.with_default_queue = false, .limit_request_body = 0});
    r = run();
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.err, "Problem opening printer");
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

TEST_F(Ktqprint, RefusedDocumentIsReported) {
    start({.with_default_queue = true, .limit_request_body = 1024});
    for (int k = 0; k < 30; ++k) write_ktq_text(dir.file("f" + std::to_string(k) + ".ktq"), "some description");
    const program_run r = run();
    EXPECT_EQ(r.exit_status, 6);
    EXPECT_EQ(r.err, notice + "Problem printing list");
}

TEST_F(Ktqprint, FileThatCannotBeOpened) {
    start({});
    write_ktq_text(dir.file("a.ktq"), "fine");
    write_ktq_text(dir.file("b.ktq"), "locked");
    ASSERT_EQ(chmod(dir.file("b.ktq").c_str(), 0), 0);
    const program_run r = run(true);
    EXPECT_EQ(r.exit_status, 4);
    EXPECT_EQ(r.err, "Problem opening file b.ktq");
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

TEST_F(Ktqprint, DirectoryThatCannotBeRead) {
    start({});
    write_ktq_text(dir.file("a.ktq"), "x");
    ASSERT_EQ(chmod(dir.path.c_str(), 0311), 0);
    const program_run r = run(true);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(r.err, "Problem reading directory " + dir.path);
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

}  // namespace
