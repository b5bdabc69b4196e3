// ktqprint on a printer known only through DNS-SD, as lp prints on it:
// the temporary queue is made, the job goes to it and the printer prints
// the whole list. Run inside tests/dnssd_world.sh, which gives the
// network, its avahi-daemon and the advertised printer.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_cupsd.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);
const std::string notice = "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n";
constexpr const char* advertised = "Office_Printer";

// The documents the printer has kept so far.
std::vector<std::string> kept_documents(const std::string& spool) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        if (entry.path().extension() == ".pdf") found.push_back(entry.path().string());
    }
    return found;
}

// What a command prints on its standard output.
std::string output_of(const std::vector<std::string>& argv) {
    program_options o;
    o.time_limit = 30;
    return run_program(argv, o).out;
}

class DnssdPrinter : public ::testing::Test {
protected:
    std::string spool;
    private_cupsd cupsd;
    temp_dir dir;
    temp_dir home;

    void SetUp() override {
        const char* kept = std::getenv("KTQ_DNSSD_SPOOL");
        const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (kept == nullptr || bus == nullptr) GTEST_SKIP() << "run through tests/dnssd_world.sh";
        spool = kept;
        // 200 files: four pages of the list.
        make_numbered_files(dir, 200);
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    // A scheduler of its own for each run, which has never made the
    // temporary queue; its default is a queue of its own.
    void start() {
        stop_cupsd(&cupsd);
        cupsd_setup setup;
        setup.dbus_address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
    }

    program_run run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        program_options o;
        o.cwd = dir.path;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket, "HOME=" + home.path};
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        o.time_limit = 60;
        std::vector<std::string> argv = {ktqprint};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, o);
    }

    // The document the printer kept after `before` of them, once the
    // scheduler has sent it: "" when none comes within a minute.
    std::string next_document(std::size_t before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (kept_documents(spool).size() > before && cupsd_active_jobs(cupsd) == 0) {
                return kept_documents(spool).back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }
};

TEST_F(DnssdPrinter, NamedPrinterGetsItsTemporaryQueueAndPrintsTheList) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* lpoptions;
    } cases[] = {
        {"-d", {"-d", advertised}, {}, ""},
        {"-P over PRINTER", {"-P", advertised}, {"PRINTER=ktqtest"}, ""},
        {"PRINTER", {}, {std::string("PRINTER=") + advertised}, ""},
        {"LPDEST", {}, {std::string("LPDEST=") + advertised}, ""},
        {"the lpoptions' default", {}, {}, "Default Office_Printer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_FALSE(HasFatalFailure());
        std::filesystem::remove_all(home.path + "/.cups");
        if (*c.lpoptions != '\0') {
            std::filesystem::create_directories(home.path + "/.cups");
            std::ofstream(home.path + "/.cups/lpoptions") << c.lpoptions << "\n";
        }
        const std::size_t before = kept_documents(spool).size();
        const program_run r = run(c.args, c.env);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        // Each case has a scheduler of its own: the job is its first.
        EXPECT_EQ(r.err, notice + "request id is " + advertised + "-1 (1 file(s))\n");
        if (r.exit_status != 0) continue;
        // The job is on the temporary queue, named as the printer is.
        const std::string uri = cupsd_job_attribute(cupsd, 1, "job-printer-uri");
        EXPECT_EQ(uri.substr(uri.rfind('/') + 1), advertised) << uri;
        const std::string document = next_document(before);
        ASSERT_NE(document, "") << "the printer got nothing; scheduler log:\n"
                                << read_file(cupsd.root + "/log/error_log");
        // Kept is not printed: the printer ended the job as done.
        EXPECT_EQ(cupsd_job_state(cupsd, 1), IPP_JSTATE_COMPLETED)
            << cupsd_job_attribute(cupsd, 1, "job-printer-state-message");
        // Four sheets, one for each page of the list.
        const std::string info = output_of({"/usr/bin/pdfinfo", document});
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +4\n"))) << info;
        // What the queue's filters made them of, as the scheduler keeps
        // it: every entry on its line, with its own description. (The
        // sheets' characters are those of the text filter, which the
        // filtered queues' tests compare.)
        EXPECT_EQ(cupsd_job_attribute(cupsd, 1, "document-format"), "text/plain");
        std::istringstream text(read_file(cupsd.root + "/spool/d00001-001"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            line.erase(line.find_last_not_of(" \r\f") + 1);
            lines.push_back(line);
        }
        int right = 0;
        for (int k = 1; k <= 200; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "e%03d ", k);
            const std::string desc = " desc " + std::to_string(k);
            for (const std::string& line : lines) {
                const std::size_t at = line.find(name);
                if (at != std::string::npos && line.size() >= desc.size() &&
                    line.compare(line.size() - desc.size(), desc.size(), desc) == 0) {
                    ++right;
                    break;
                }
            }
        }
        EXPECT_EQ(right, 200) << read_file(cupsd.root + "/spool/d00001-001");
    }
}

// A name that neither the scheduler nor DNS-SD knows ends as with no
// printer, after the library's bounded search of the network.
TEST_F(DnssdPrinter, UnknownNameIsNoPrinter) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    const auto before = std::chrono::steady_clock::now();
    const program_run r = run({"-d", "Nobody_Printer"}, {});
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(6));
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.err, "Problem opening printer: The printer or class does not exist.");
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

}  // namespace
