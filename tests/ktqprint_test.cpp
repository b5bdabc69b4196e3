// ktqprint from end to end, through a real print scheduler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "tests/case_name.h"
#include "tests/cupsd_restart.h"
#include "tests/private_cupsd.h"
#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

const std::string ktqprint = program_under_test("KTQPRINT", KTQPRINT_PATH);
const std::string notice = "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n";

// What a run that printed tells: the notice, then the job as lp names it.
std::string told(const std::string& queue, int job) {
    return notice + "request id is " + queue + "-" + std::to_string(job) + " (1 file(s))\n";
}

class Ktqprint : public ::testing::Test {
protected:
    private_cupsd cupsd;
    temp_dir dir;

    void start(const cupsd_setup& setup) {
        std::string why;
        ASSERT_TRUE(start_cupsd(&cupsd, setup, &why)) << why;
    }
    void TearDown() override { stop_cupsd(&cupsd); }

    temp_dir home;  // the user's own lpoptions, if any

    program_run run(bool unprivileged = false) {
        program_options o;
        o.unprivileged = unprivileged;
        return run_on(o, "");
    }
    // ktqprint on the given destination ("" for the default), through the
    // given socket ("" for the scheduler's own).
    program_run run_on(program_options o, const std::string& destination, const std::string& socket = "",
                       const std::vector<std::string>& args = {}) {
        o.cwd = dir.path;
        const std::string server =
            !socket.empty() ? socket : cupsd.socket.empty() ? std::string("/nonexistent/cups.sock") : cupsd.socket;
        std::vector<std::string> env = {"CUPS_SERVER=" + server, "HOME=" + home.path};
        env.insert(env.end(), o.extra_env.begin(), o.extra_env.end());
        o.extra_env = env;
        if (!destination.empty()) o.extra_env.push_back("PRINTER=" + destination);
        std::vector<std::string> argv = {ktqprint};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, o);
    }
    // ktqprint with a command line, and more of the environment.
    program_run run_args(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        program_options o;
        o.extra_env = env;
        return run_on(o, "", "", args);
    }
    void user_lpoptions(const std::string& line) {
        std::filesystem::create_directories(home.path + "/.cups");
        std::ofstream(home.path + "/.cups/lpoptions") << line << "\n";
    }

    std::string job_bytes(int job) {
        const std::string path = cupsd.out_dir + "/job-" + std::to_string(job);
        EXPECT_TRUE(wait_for_file(path, 30)) << "no job " << job << " reached the printer; scheduler log:\n"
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
    EXPECT_EQ(r.err, told("ktqtest", 1));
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

// Runs that print nothing, or not all: each ends with its status and its
// message, and where a scheduler answered, no job is left with it.
struct end_case {
    const char* name;
    bool scheduler;  // false: none answers at the socket
    cupsd_setup setup;
    void (*make)(const temp_dir& dir);  // the directory's files
    bool unprivileged;                  // ktqprint runs as a user whom file modes bind
    int status;
    bool after_notice;  // the message follows the notice that printing begins
    const char* message;
    bool names_directory;  // the message ends with the directory's name
    bool no_job;           // the scheduler is asked that it holds no job
};

void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

void make_one_file(const temp_dir& dir) { write_ktq_text(dir.file("a.ktq"), "x"); }

const end_case end_cases[] = {
    {"NoKtqFileSendsNoJob", true, {},
     [](const temp_dir& dir) { write_ktq_text(dir.file("readme.txt"), "not a list"); }, false, 0, false,
     "No *.KTQ files in ", true, true},
    {"NoScheduler", false, {}, make_one_file, false, 7, false, "Problem opening printer", false, false},
    {"NoDefaultQueue", true, {.with_default_queue = false, .limit_request_body = 0}, make_one_file, false, 7, false,
     "Problem opening printer", false, true},
    {"RefusedDocumentIsReported", true, {.with_default_queue = true, .limit_request_body = 1024},
     [](const temp_dir& dir) {
         for (int k = 0; k < 30; ++k) write_ktq_text(dir.file("f" + std::to_string(k) + ".ktq"), "some description");
     },
     false, 6, true, "Problem printing list: Request Entity Too Large", false, true},
    {"FileThatCannotBeOpened", true, {},
     [](const temp_dir& dir) {
         write_ktq_text(dir.file("a.ktq"), "fine");
         write_ktq_text(dir.file("b.ktq"), "locked");
         ASSERT_EQ(chmod(dir.file("b.ktq").c_str(), 0), 0);
     },
     true, 4, false, "Problem opening file b.ktq", false, true},
    {"DirectoryThatCannotBeRead", true, {},
     [](const temp_dir& dir) {
         make_one_file(dir);
         ASSERT_EQ(chmod(dir.path.c_str(), 0311), 0);
     },
     true, 5, false, "Problem reading directory ", true, true},
};

class KtqprintEnds : public Ktqprint, public ::testing::WithParamInterface<end_case> {};

TEST_P(KtqprintEnds, WithItsStatusAndMessage) {
    const end_case& c = GetParam();
    if (c.scheduler) start(c.setup);
    c.make(dir);
    ASSERT_FALSE(HasFatalFailure());
    const program_run r = run(c.unprivileged);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.err, (c.after_notice ? notice : "") + c.message + (c.names_directory ? dir.path : ""));
    if (c.no_job) {
        EXPECT_EQ(cupsd_job_count(cupsd), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KtqprintEnds, ::testing::ValuesIn(end_cases), case_name());

// Queues with drivers and the standard filters: PDF and PostScript,
// Letter and A4; PDF on A5, on Legal, and with an administrator's wide left
// margin.
const std::vector<cupsd_queue> filtered_queues = {
    {"pdf-letter", "-P", generic_pdf_ppd, "Letter"},
    {"pdf-a4", "-P", generic_pdf_ppd, "A4"},
    {"ps-letter", "-m", generic_ps_model, "Letter"},
    {"ps-a4", "-m", generic_ps_model, "A4"},
    {"pdf-a5", "-P", generic_pdf_ppd, "A5"},
    {"pdf-legal", "-P", generic_pdf_ppd, "Legal"},
    {"pdf-margin", "-P", generic_pdf_ppd, "Letter", {"page-left-default=108"}},
};

// The sheets of each paper, in points (and so in dots at 72 an inch).
const struct {
    const char* name;
    int width;
    int height;
} paper_sizes[] = {{"Letter", 612, 792},    {"A4", 595, 842},        {"A5", 420, 595},
                   {"Legal", 612, 1008},    {"B5", 518, 727},        {"Executive", 522, 756},
                   {"Letter turned", 792, 612}};

const auto& paper(const std::string& name) {
    for (const auto& p : paper_sizes) {
        if (name == p.name) return p;
    }
    ADD_FAILURE() << "no paper " << name;
    return paper_sizes[0];
}

// What code page 437 bytes of the test's descriptions mean, written out.
const struct {
    std::string bytes;
    std::string text;
} cp437_meaning[] = {
    {"Caf\x82 \x84\x81\xE1", "Café äüß"},
    {"\xC9\xCD\xCD\xBB \xB3\xDB\xB3 \xC4\xC4", "╔══╗ │█│ ──"},
    {"\xFF", "\u00A0"},
};

// Rendered sheets: one grey image per sheet, at 72 dots an inch, so that
// a point is a dot and a line at 6 lines an inch is 12 dots.
struct sheet {
    int width = 0;
    int height = 0;
    std::string dots;
};

bool filters_installed() {
    for (const char* f : {"/usr/lib/cups/filter/texttopdf", "/usr/lib/cups/filter/pstops", "/usr/bin/gs",
                          "/usr/bin/pdfinfo", generic_pdf_ppd, "/usr/lib/cups/daemon/cups-driverd"}) {
        if (access(f, F_OK) != 0) return false;
    }
    return true;
}

std::vector<sheet> render(const std::string& printed, const std::string& work) {
    std::filesystem::create_directories(work);
    program_options o;
    const program_run r = run_program({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                                       "-r72", "-sOutputFile=" + work + "/sheet-%d.pgm", printed},
                                      o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<sheet> sheets;
    for (int k = 1;; ++k) {
        const std::string image = read_file(work + "/sheet-" + std::to_string(k) + ".pgm");
        if (image.empty()) break;
        std::smatch m;
        const std::regex header("^P5\\s+(?:#[^\\n]*\\n\\s*)*(\\d+)\\s+(\\d+)\\s+\\d+\\s");
        if (!std::regex_search(image, m, header)) break;
        sheet s;
        s.width = std::stoi(m[1]);
        s.height = std::stoi(m[2]);
        s.dots = image.substr(static_cast<std::size_t>(m.length(0)));
        sheets.push_back(s);
    }
    return sheets;
}

// A sheet read across: each column of dots a row.
sheet transposed(const sheet& s) {
    sheet t;
    t.width = s.height;
    t.height = s.width;
    t.dots.resize(s.dots.size());
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            t.dots[static_cast<std::size_t>(x) * t.width + y] = s.dots[static_cast<std::size_t>(y) * s.width + x];
        }
    }
    return t;
}

// The printed lines of a sheet: the height from the top of its first line
// to the bottom of its last, in lines of the given height in dots.
int printed_lines(const sheet& s, double line_dots = 12) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < s.height; ++y) {
        const auto row = s.dots.begin() + static_cast<std::ptrdiff_t>(y) * s.width;
        if (std::any_of(row, row + s.width, [](char c) { return static_cast<unsigned char>(c) < 128; })) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return first < 0 ? 0 : static_cast<int>(std::lround((last - first + 1) / line_dots));
}

// The sheets the driver's own output says it has.
int sheets_in(const std::string& printed, const std::string& path) {
    if (printed.rfind("%!PS", 0) == 0) {
        int n = 0;
        for (std::size_t at = printed.find("\n%%Page: "); at != std::string::npos;
             at = printed.find("\n%%Page: ", at + 1)) {
            ++n;
        }
        return n;
    }
    program_options o;
    const program_run r = run_program({"/usr/bin/pdfinfo", path}, o);
    std::smatch m;
    const std::regex pages("Pages:\\s+(\\d+)");
    return std::regex_search(r.out, m, pages) ? std::stoi(m[1]) : -1;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class KtqprintFiltered : public Ktqprint {
protected:
    int jobs = 0;  // jobs sent so far; the scheduler numbers them from 1

    void SetUp() override {
        if (!filters_installed()) GTEST_SKIP() << "cups-filters, cups, ghostscript or poppler-utils is missing";
        start({.with_default_queue = true, .limit_request_body = 0, .filtered_queues = filtered_queues});
    }
    // 200 entries: descriptions in code page 437, some with 0xFF, and
    // files that end before their description does (shorter than 95 bytes).
    void make_long_list() {
        for (int k = 0; k < 200; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "k%03d.ktq", k);
            switch (k % 4) {
                case 0: write_ktq_text(dir.file(name), cp437_meaning[0].bytes); break;
                case 1: write_ktq_text(dir.file(name), cp437_meaning[1].bytes + " " + std::to_string(k)); break;
                case 2: write_ktq_text(dir.file(name), "n\xFF" + std::to_string(k)); break;
                case 3: write_ktq(dir.file(name), "short", 0); break;  // 61 bytes
            }
            set_mtime(dir.file(name), 1994, 3, 1 + k % 28, k % 24, k % 60, 0);
        }
    }
    std::string printed(int job) { return job_bytes(job); }
    // The same text sent with lp, as a user would print a file of it, with
    // the characters and lines an inch that ktqprint's job asked for.
    int print_with_lp(const std::string& queue, const std::string& text, const std::string& cpi = "10",
                      const std::string& lpi = "6", const std::string& orientation = "3") {
        const std::string file = home.path + "/expected-" + std::to_string(jobs + 1) + ".txt";
        std::ofstream(file, std::ios::binary) << text;
        std::vector<std::string> argv = {"/usr/bin/lp", "-d", queue};
        for (const lp_option& o : page_options) {
            argv.push_back("-o");
            const std::string name = o.name;
            argv.push_back(name + "=" + (name == "cpi"                     ? cpi
                                         : name == "lpi"                   ? lpi
                                         : name == "orientation-requested" ? orientation
                                                                           : std::string(o.value)));
        }
        argv.push_back(file);
        program_options o;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket, "HOME=" + home.path};
        const program_run r = run_program(argv, o);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return ++jobs;
    }
    int print_with_ktqprint(const std::string& queue, program_run* r) {
        *r = run_on({}, queue);
        return ++jobs;
    }
    // The list's own bytes, as the default queue (a printer made for
    // them) gets them: what every other queue's job is held against.
    void print_exact(std::string* exact) {
        program_run r;
        const int job = print_with_ktqprint("ktqtest", &r);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        *exact = printed(job);
    }

    // The long list on queue: 4 sheets of the paper named, 54/54/54/40
    // lines at the job's own lines an inch (a wrapped line would make a
    // sheet one line longer), every sheet as lp prints the expected text
    // with the job's own options, and not as it prints a text one letter
    // off.
    void expect_fitted(const std::string& queue, const std::string& paper_name, const std::string& exact) {
        // What the list must show: each description's characters, in UTF-8.
        std::string expected = exact;
        for (const auto& m : cp437_meaning) expected = replace_all(expected, m.bytes, m.text);
        ASSERT_EQ(expected.find('\xFF'), std::string::npos);
        const std::string one_wrong = replace_all(expected, "Café", "Cafe");
        program_run r;
        const int job = print_with_ktqprint(queue, &r);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(queue, job));
        const std::string cpi = cupsd_job_attribute(cupsd, job, "cpi");
        const std::string lpi = cupsd_job_attribute(cupsd, job, "lpi");
        const std::string turn = cupsd_job_attribute(cupsd, job, "orientation-requested");
        const std::string orientation = turn == "landscape" ? "4" : turn == "reverse-landscape" ? "5" : "3";
        const int right_job = print_with_lp(queue, expected, cpi, lpi, orientation);
        const int wrong_job = print_with_lp(queue, one_wrong, cpi, lpi, orientation);

        const std::string work = home.path + "/" + queue;
        const std::string out = printed(job);
        EXPECT_EQ(sheets_in(out, cupsd.out_dir + "/job-" + std::to_string(job)), 4);
        std::vector<sheet> got = render(cupsd.out_dir + "/job-" + std::to_string(job), work + "/got");
        ASSERT_EQ(got.size(), 4U);
        // A turned page comes as an upright sheet with its lines across
        // the long side: read it turned.
        if (paper(paper_name).width > paper(paper_name).height) {
            for (sheet& g : got) g = transposed(g);
        }
        const int lines[] = {54, 54, 54, 40};
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(printed_lines(got[k], 72 / std::stod(lpi)), lines[k]) << "sheet " << k + 1;
            EXPECT_EQ(got[k].width, paper(paper_name).width) << "sheet " << k + 1;
            EXPECT_EQ(got[k].height, paper(paper_name).height) << "sheet " << k + 1;
        }
        printed(right_job);
        printed(wrong_job);
        const std::vector<sheet> right = render(cupsd.out_dir + "/job-" + std::to_string(right_job), work + "/right");
        const std::vector<sheet> wrong = render(cupsd.out_dir + "/job-" + std::to_string(wrong_job), work + "/wrong");
        ASSERT_EQ(right.size(), got.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            const std::string& dots = got[k].width == right[k].width ? right[k].dots : transposed(right[k]).dots;
            EXPECT_TRUE(got[k].dots == dots) << "sheet " << k + 1 << " differs from the expected text";
        }
        // The comparison sees one letter: the wrong text differs on every sheet.
        ASSERT_EQ(wrong.size(), got.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            const std::string& dots = got[k].width == wrong[k].width ? wrong[k].dots : transposed(wrong[k]).dots;
            EXPECT_FALSE(got[k].dots == dots) << "sheet " << k + 1;
        }
    }

    struct lp_option {
        const char* name;
        const char* value;
    };
    static constexpr lp_option page_options[] = {
        {"lpi", "6"},          {"cpi", "10"},
        {"prettyprint", "false"}, {"page-top", "36"},
        {"page-bottom", "36"}, {"orientation-requested", "3"},
        {"columns", "1"},
    };
};

TEST_F(KtqprintFiltered, LongListPrintsOnePagePerSheetWithEveryCharacterRight) {
    make_long_list();
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    ASSERT_EQ(std::count(exact.begin(), exact.end(), '\f'), 4);
    for (const cupsd_queue& q : filtered_queues) {
        SCOPED_TRACE(q.name);
        expect_fitted(q.name, q.page_size, exact);
    }
}

// The paper the queue's administrator chose, as the scheduler applies it
// to a job, in each spelling it and the filters take, and the user's own
// (in lp's lower case, with a tray after it); the administrator's
// landscape; on the PDF and the PostScript driver, whose default sheet is
// Letter.
class KtqprintAdminPaper : public KtqprintFiltered {
protected:
    struct paper_case {
        cupsd_queue queue;
        const char* paper;
        const char* user_lpoptions;  // options of the user's Dest line for the queue, or null
    };
    static inline const paper_case cases[] = {
        {{"b5", "-P", generic_pdf_ppd, "Letter", {"media-default=B5"}}, "B5", nullptr},
        {{"b5-lower", "-P", generic_pdf_ppd, "Letter", {"media-default=b5"}}, "B5", nullptr},
        {{"executive", "-P", generic_pdf_ppd, "Letter", {"media-default=Executive"}}, "Executive", nullptr},
        {{"executive-pwg", "-P", generic_pdf_ppd, "Letter", {"media-default=na_executive_7.25x10.5in"}}, "Executive",
         nullptr},
        {{"a5", "-P", generic_pdf_ppd, "Letter", {"media-default=A5"}}, "A5", nullptr},
        {{"a5-lower", "-P", generic_pdf_ppd, "Letter", {"media-default=a5"}}, "A5", nullptr},
        {{"a5-pwg", "-P", generic_pdf_ppd, "Letter", {"media-default=iso_a5_148x210mm"}}, "A5", nullptr},
        {{"a5-ps", "-m", generic_ps_model, "Letter", {"media-default=A5"}}, "A5", nullptr},
        {{"user-a5", "-P", generic_pdf_ppd, "Letter"}, "A5", "media=a5"},
        {{"user-a5-tray", "-P", generic_pdf_ppd, "Letter"}, "A5", "media=A5,Tray1"},
        {{"user-over-admin", "-P", generic_pdf_ppd, "Letter", {"media-default=B5"}}, "A5", "media=A5"},
        {{"turned", "-P", generic_pdf_ppd, "Letter", {"orientation-requested-default=4"}}, "Letter turned", nullptr},
    };

    void SetUp() override {
        if (!filters_installed()) GTEST_SKIP() << "cups-filters, cups, ghostscript or poppler-utils is missing";
        cupsd_setup setup;
        for (const paper_case& c : cases) setup.filtered_queues.push_back(c.queue);
        start(setup);
    }
};

TEST_F(KtqprintAdminPaper, ListFitsThePaperTheJobPrintsOn) {
    make_long_list();
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    std::string user;
    for (const paper_case& c : cases) {
        if (c.user_lpoptions != nullptr) user += "Dest " + c.queue.name + " " + c.user_lpoptions + "\n";
    }
    user_lpoptions(user);
    for (const paper_case& c : cases) {
        SCOPED_TRACE(c.queue.name);
        expect_fitted(c.queue.name, c.paper, exact);
    }
}

TEST_F(KtqprintFiltered, PageOptionsOverrideTheQueueButNotTheUser) {
    write_ktq_text(dir.file("a.ktq"), "one");
    program_run r;
    int job = print_with_ktqprint("pdf-a4", &r);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    printed(job);
    const struct {
        const char* option;
        const char* value;
    } ours[] = {{"lpi", "6"}, {"prettyprint", "false"}, {"cpi", "10"}, {"page-top", "36"}, {"columns", "1"},
                {"orientation-requested", "portrait"}};
    for (const auto& o : ours) EXPECT_EQ(cupsd_job_attribute(cupsd, job, o.option), o.value) << o.option;
    EXPECT_EQ(cupsd_job_attribute(cupsd, job, "document-format"), "text/plain");

    user_lpoptions("Dest pdf-a4 lpi=8 landscape");
    job = print_with_ktqprint("pdf-a4", &r);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    printed(job);
    EXPECT_EQ(cupsd_job_attribute(cupsd, job, "lpi"), "8");
    EXPECT_EQ(cupsd_job_attribute(cupsd, job, "landscape"), "true");
    EXPECT_EQ(cupsd_job_attribute(cupsd, job, "orientation-requested"), "");
    EXPECT_EQ(cupsd_job_attribute(cupsd, job, "prettyprint"), "false");

    // The user's paper is what the page is fitted to; the user's own
    // characters an inch stand.
    const struct {
        const char* lpoptions;
        const char* cpi;
        const char* lpi;
    } fitted[] = {
        {"Dest pdf-a4 media=A5", "13.6", "7.6"},
        {"Dest pdf-a4 PageSize=A5 cpi=12", "12", "7.6"},
        {"Dest pdf-letter page-left=108", "10.7", "6"},
        // A4 turned: 523 points from the top margin to the bottom one.
        {"Dest pdf-a4 landscape", "10", "7.6"},
    };
    for (const auto& f : fitted) {
        user_lpoptions(f.lpoptions);
        job = print_with_ktqprint(std::string(f.lpoptions).substr(5, std::string(f.lpoptions).find(' ', 5) - 5), &r);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        printed(job);
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "cpi"), f.cpi) << f.lpoptions;
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "lpi"), f.lpi) << f.lpoptions;
    }
}

// A media choice may name a tray or a type beside the size; the page is
// fitted to the size alone, and prints on it in whole pages.
TEST_F(KtqprintFiltered, MediaWithATrayOrTypeAfterTheSizeIsFittedToTheSize) {
    make_long_list();
    for (const char* media : {"A5,Tray1", "A5,Plain", "Plain,A5"}) {
        SCOPED_TRACE(media);
        user_lpoptions(std::string("Dest pdf-a4 media=") + media);
        program_run r;
        const int job = print_with_ktqprint("pdf-a4", &r);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // What A5 takes, as a media choice of A5 alone gives.
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "cpi"), "13.6");
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "lpi"), "7.6");
        const std::string file = cupsd.out_dir + "/job-" + std::to_string(job);
        printed(job);
        const std::vector<sheet> got = render(file, home.path + "/media-" + std::to_string(job));
        ASSERT_EQ(got.size(), 4U);
        const int lines[] = {54, 54, 54, 40};
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(printed_lines(got[k], 72 / 7.6), lines[k]) << "sheet " << k + 1;
            EXPECT_EQ(got[k].width, paper("A5").width) << "sheet " << k + 1;
            EXPECT_EQ(got[k].height, paper("A5").height) << "sheet " << k + 1;
        }
    }
}

// The command line's -o stands over the list's page options and over the
// user's lpoptions, as lp's own do, and the page is fitted to the paper
// it names.
TEST_F(KtqprintFiltered, CommandLineOptionsStandOverThePageOptionsAndTheUsers) {
    write_ktq_text(dir.file("a.ktq"), "one");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* lpoptions;
        const char* cpi;
        const char* lpi;
        const char* prettyprint;
    } cases[] = {
        {"-o lpi", {"-o", "lpi=8"}, "", "10", "8", "false"},
        {"-o prettyprint", {"-o", "prettyprint"}, "", "10", "6", "true"},
        {"-o media, fitted", {"-d", "pdf-a4", "-o", "media=A5"}, "", "13.6", "7.6", "false"},
        // The user's own lines an inch stand, as ever; the paper is the command line's.
        {"-o media over the user's", {"-o", "media=A5"}, "Dest pdf-a4 media=A4 lpi=7", "13.6", "7", "false"},
        {"-o cpi over the user's", {"-o", "cpi=12 lpi=5"}, "Dest pdf-a4 cpi=11", "12", "5", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path + "/.cups");
        if (*c.lpoptions != '\0') user_lpoptions(c.lpoptions);
        program_options o;
        std::vector<std::string> args = c.args;
        if (args[0] != "-d") args.insert(args.begin(), {"-d", "pdf-a4"});
        const program_run r = run_on(o, "", "", args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const int job = ++jobs;
        printed(job);
        const std::string uri = cupsd_job_attribute(cupsd, job, "job-printer-uri");
        EXPECT_EQ(uri.substr(uri.rfind('/') + 1), "pdf-a4");
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "cpi"), c.cpi);
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "lpi"), c.lpi);
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "prettyprint"), c.prettyprint);
    }
}

// The list on the sheet a job's options and the filters make, rendered:
// four sheets of the paper named, 54/54/54/40 lines at the job's own lines
// an inch, or four whole sheets where the filter adds its heading (a list
// page that spilled would make seven).
void expect_sheets(const std::string& file, const std::string& work, const std::string& paper_name, double lpi,
                   bool heading) {
    const std::vector<sheet> got = render(file, work);
    ASSERT_EQ(got.size(), 4U) << "a list page did not fit its sheet";
    const int lines[] = {54, 54, 54, 40};
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (!heading) {
            EXPECT_EQ(printed_lines(got[k], 72 / lpi), lines[k]) << "sheet " << k + 1;
        }
        const bool turned = paper(paper_name).width > paper(paper_name).height;
        EXPECT_EQ(turned ? got[k].height : got[k].width, paper(paper_name).width) << "sheet " << k + 1;
        EXPECT_EQ(turned ? got[k].width : got[k].height, paper(paper_name).height) << "sheet " << k + 1;
    }
}

// The sheet a job's options make: the filter's heading, asked for on the
// command line, takes lines of each sheet, and the list is fitted with
// them counted (on A5 and on a turned Letter); where the user's lpoptions
// and the command line name sizes through both options, the filters print
// on the page size (they mark it after the media), and the list is fitted
// to that sheet, whichever option names it. Each list page stays on one
// sheet.
TEST_F(KtqprintFiltered, ListIsFittedToTheSheetItsOptionsMake) {
    make_long_list();
    const struct {
        const char* what;
        const char* lpoptions;
        const char* queue;
        std::vector<std::string> args;
        const char* paper;
        const char* lpi;
        bool heading;
    } cases[] = {
        {"prettyprint on A5", "", "pdf-a5", {"-o", "prettyprint"}, "A5", "8", true},
        {"prettyprint turned", "", "pdf-letter", {"-o", "prettyprint", "-o", "landscape"}, "Letter turned", "7.8", true},
        {"prettyprint=true turned, PostScript", "", "ps-letter", {"-o", "prettyprint=true", "-o", "landscape"},
         "Letter turned", "7.8", true},
        {"the user's page size over -o media", "Dest pdf-a4 PageSize=A5", "pdf-a4", {"-o", "media=Letter"}, "A5",
         "7.6", false},
        {"-o PageSize over the user's media", "Dest pdf-a4 media=A5", "pdf-a4", {"-o", "PageSize=Letter"}, "Letter",
         "6", false},
        {"-o PageSize over the user's other media", "Dest pdf-a4 media=Letter", "pdf-a4", {"-o", "PageSize=A5"}, "A5",
         "7.6", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path + "/.cups");
        if (*c.lpoptions != '\0') user_lpoptions(c.lpoptions);
        std::vector<std::string> args = {"-d", c.queue};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_run r = run_args(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const int job = ++jobs;
        printed(job);
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "prettyprint"), c.heading ? "true" : "false");
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "lpi"), c.lpi);
        expect_sheets(cupsd.out_dir + "/job-" + std::to_string(job), home.path + "/sheet-" + std::to_string(job),
                      c.paper, std::stod(c.lpi), c.heading);
    }
}

// The administrator's default media as a configuration tool writes it
// into printers.conf, with a type or a tray beside the size in either
// order: the size is found wherever it stands.
class KtqprintAdminMedia : public KtqprintFiltered {
protected:
    static inline const struct {
        const char* queue;
        const char* line;
    } admin_media[] = {
        {"plain-a5", "Option media Plain,A5"},
        {"a5-tray", "Option media A5,Tray1"},
        {"tray-plain-a5", "Option media Tray1,Plain,A5"},
    };
    void SetUp() override {
        if (!filters_installed()) GTEST_SKIP() << "cups-filters, cups, ghostscript or poppler-utils is missing";
        cupsd_setup setup;
        for (const auto& m : admin_media) setup.filtered_queues.push_back({m.queue, "-P", generic_pdf_ppd, "Letter"});
        start(setup);
        for (const auto& m : admin_media) {
            std::string why;
            ASSERT_TRUE(cupsd_restart(&cupsd, {.queue = m.queue, .line = m.line}, &why)) << why;
        }
    }
};

TEST_F(KtqprintAdminMedia, SizeAnywhereInTheValueIsFitted) {
    make_long_list();
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    for (const auto& m : admin_media) {
        SCOPED_TRACE(m.line);
        expect_fitted(m.queue, "A5", exact);
    }
}

TEST_F(KtqprintFiltered, RawOptionGivesTheExactBytesOnAFilteredQueue) {
    write_ktq_text(dir.file("a.ktq"), "Caf\x82\xFF");
    write_ktq(dir.file("b.ktq"), "sh", 0);
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    program_run r;
    EXPECT_NE(exact.find("Caf\x82\xFF"), std::string::npos);

    user_lpoptions("Dest pdf-letter raw");
    const int job = print_with_ktqprint("pdf-letter", &r);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(printed(job), exact);
}

// Printers made for the list's bytes, on a scheduler of their own, and the
// same through a second scheduler that forwards to them.
class KtqprintExact : public KtqprintFiltered {
protected:
    private_cupsd remote;  // the scheduler a queue forwards to, its default queue raw
    std::string no_loopback;  // why the other scheduler cannot be reached over TCP here, or ""

    void SetUp() override {
        if (!filters_installed()) GTEST_SKIP() << "cups-filters, cups, ghostscript or poppler-utils is missing";
        cupsd_setup setup;
        // The other scheduler listens on 127.0.0.1; where that cannot be
        // had, only the test of the queue forwarding to it is skipped.
        no_loopback = loopback_down();
        if (no_loopback.empty()) {
            std::string why;
            ASSERT_TRUE(start_cupsd(&remote, {.with_default_queue = true, .listen_tcp = true}, &why)) << why;
            setup.forwards.push_back({"remraw", "ipp://127.0.0.1:" + std::to_string(remote.port) + "/printers/ktqtest"});
        }
        setup.filtered_queues = {{"textonly", "-m", text_only_model, "Letter"},
                                 {"pdf", "-P", generic_pdf_ppd, "A4"}};
        setup.raw_queues = {"raw2"};
        setup.forwards.push_back({"remdown", "ipp://127.0.0.1:1/printers/gone"});
        setup.classes = {{"rawclass", {"ktqtest", "raw2"}},
                         {"textclass", {"textonly", "raw2"}},
                         {"mixed", {"pdf", "raw2"}}};
        start(setup);
    }
    void TearDown() override {
        stop_cupsd(&remote);
        KtqprintFiltered::TearDown();
    }
};

// The lines of each page of exact bytes, by their line feeds, the summary
// line (which has none) counted.
std::vector<int> page_lines(const std::string& bytes) {
    std::vector<int> pages;
    int lines = 0;
    for (char c : bytes) {
        if (c == '\n') ++lines;
        if (c == '\f') {
            pages.push_back(lines);
            lines = 0;
        }
    }
    if (!pages.empty()) ++pages.back();
    return pages;
}

TEST_F(KtqprintExact, PrintersMadeForTheBytesGetThemExactly) {
    make_long_list();
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    program_run r;
    EXPECT_EQ(page_lines(exact), (std::vector<int>{54, 54, 54, 40}));
    EXPECT_NE(exact.find(cp437_meaning[1].bytes), std::string::npos);

    for (const char* queue : {"textonly", "rawclass", "textclass"}) {
        SCOPED_TRACE(queue);
        const int job = print_with_ktqprint(queue, &r);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(queue, job));
        EXPECT_TRUE(printed(job) == exact) << "the printer did not get the list's bytes";
    }

    // A server that cannot be asked what its printer takes holds nothing
    // up; its queue gets the text.
    const auto before = std::chrono::steady_clock::now();
    const int down = print_with_ktqprint("remdown", &r);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(cupsd_job_attribute(cupsd, down, "document-format"), "text/plain");

    // A class that also holds a printer with a driver gets the text.
    const int mixed = print_with_ktqprint("mixed", &r);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    printed(mixed);
    EXPECT_EQ(cupsd_job_attribute(cupsd, mixed, "document-format"), "text/plain");
}

// Forwarded: the bytes reach the other scheduler's raw printer.
TEST_F(KtqprintExact, AQueueForwardingToARawPrinterGivesItTheBytes) {
    if (!no_loopback.empty()) GTEST_SKIP() << no_loopback;
    make_long_list();
    std::string exact;
    ASSERT_NO_FATAL_FAILURE(print_exact(&exact));
    program_run r;
    print_with_ktqprint("remraw", &r);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string at_remote = remote.out_dir + "/job-1";
    ASSERT_TRUE(wait_for_file(at_remote, 30)) << "nothing reached the other scheduler; log:\n"
                                              << read_file(cupsd.root + "/log/error_log");
    EXPECT_TRUE(read_file(at_remote) == exact) << "the forwarded printer did not get the list's bytes";
}

// A signal while the job is being sent: the scheduler is kept from
// reading once the list has begun to arrive, so that ktqprint has handed
// over all it can and is blocked waiting for the scheduler when the signal
// comes. The job must be taken back and nothing printed, whatever the
// scheduler had of the list.
TEST_F(Ktqprint, SignalWhileSendingLeavesNothingQueued) {
    start({});
    for (int k = 0; k < 200; ++k) write_ktq_text(dir.file("s" + std::to_string(k) + ".ktq"), "entry");
    int job = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        stalling_proxy proxy;
        ASSERT_TRUE(start_stalling_proxy(&proxy, cupsd, "List of *.KTQ files in"));
        program_options o;
        o.time_limit = 20;
        bool blocked = false;
        o.while_running = [&](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!proxy.client_waiting && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            blocked = proxy.client_waiting;
            kill(pid, sig);
        };
        const program_run r = run_on(o, "", proxy.socket);
        ++job;
        stop_stalling_proxy(&proxy);
        EXPECT_TRUE(proxy.stalled) << "the list never reached the scheduler";
        EXPECT_TRUE(blocked) << "ktqprint never finished handing over its job";
        EXPECT_FALSE(r.overran) << "ktqprint did not end on the signal; scheduler log:\n"
                                << read_file(cupsd.root + "/log/error_log");
        EXPECT_EQ(r.signal, sig);
        EXPECT_EQ(r.exit_status, -1);
        EXPECT_EQ(r.err, notice);
        EXPECT_EQ(cupsd_active_jobs(cupsd), 0);
        EXPECT_EQ(cupsd_job_state(cupsd, job), IPP_JSTATE_CANCELED);
        // Each job was taken back before the scheduler had it whole.
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "number-of-documents"), "0");
    }
    // Nothing reached the printer, not even the start of a job.
    std::vector<std::string> printed;
    for (const auto& e : std::filesystem::directory_iterator(cupsd.out_dir)) printed.push_back(e.path().filename());
    EXPECT_TRUE(printed.empty()) << printed.front() << "; scheduler log:\n" << read_file(cupsd.root + "/log/error_log");
}


// Wherever ktqprint waits on a scheduler that has stopped answering, a
// signal ends it at once, by that signal, with nothing left queued: on one
// that takes the connection and never answers, and while the job is being
// made.
TEST_F(Ktqprint, SignalWhileWaitingOnASilentSchedulerEndsAtOnce) {
    start({});
    for (int k = 0; k < 20; ++k) write_ktq_text(dir.file("s" + std::to_string(k) + ".ktq"), "entry");
    silent_server silent;
    ASSERT_TRUE(start_silent_server(&silent, home.path));
    const struct {
        const char* where;
        int signal;
        const char* marker;  // where the scheduler stops reading, or null for the silent server
    } cases[] = {
        {"connected, looking for the printer", SIGINT, nullptr},
        {"connected, looking for the printer", SIGTERM, nullptr},
        {"connected, looking for the printer", SIGHUP, nullptr},
        {"making the job", SIGINT, "job-name"},
        {"making the job", SIGTERM, "job-name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + ", " + strsignal(c.signal));
        stalling_proxy proxy;
        if (c.marker != nullptr) {
            ASSERT_TRUE(start_stalling_proxy(&proxy, cupsd, c.marker));
        }
        program_options o;
        o.time_limit = 20;
        std::chrono::steady_clock::time_point sent;
        bool waiting = c.marker == nullptr;
        o.while_running = [&](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!waiting && std::chrono::steady_clock::now() < deadline) {
                waiting = proxy.stalled;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Long enough for ktqprint to be deep in its wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            sent = std::chrono::steady_clock::now();
            kill(pid, c.signal);
        };
        const program_run r = run_on(o, "", c.marker != nullptr ? proxy.socket : silent.socket);
        const auto took = std::chrono::steady_clock::now() - sent;
        if (c.marker != nullptr) stop_stalling_proxy(&proxy);
        EXPECT_TRUE(waiting) << "ktqprint never reached the wait";
        EXPECT_FALSE(r.overran);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(cupsd_active_jobs(cupsd), 0);
    }
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

// The queue a job lands on, as lp chooses it: LPDEST, then PRINTER (but
// PRINTER=lp, the old default's name, names no queue), then the Default
// line of the user's lpoptions, then the system's, then the scheduler's
// default. Each queue is named by one source only, so the queue the job
// lands on says which source won.
TEST_F(Ktqprint, DestinationIsChosenInLpsOrder) {
    start({.with_default_queue = true, .raw_queues = {"by-lpdest", "by-printer", "by-user", "by-system"}});
    write_ktq_text(dir.file("a.ktq"), "one");
    temp_dir server_root;
    const std::string user_file = home.path + "/.cups/lpoptions";
    const std::string system_file = server_root.path + "/lpoptions";
    std::filesystem::create_directories(home.path + "/.cups");
    const struct {
        const char* name;
        const char* lpdest;    // null: not set
        const char* printer;   // null: not set
        const char* user;      // the user's lpoptions, null: none
        const char* system;    // the system's lpoptions, null: none
        const char* expected;  // the queue the job lands on
    } cases[] = {
        {"nothing chosen: the scheduler's default", nullptr, nullptr, nullptr, nullptr, "ktqtest"},
        {"the system's alone", nullptr, nullptr, nullptr, "Default by-system", "by-system"},
        {"the user's alone", nullptr, nullptr, "Default by-user", nullptr, "by-user"},
        {"the user's over the system's", nullptr, nullptr, "Default by-user", "Default by-system", "by-user"},
        {"the user's instance", nullptr, nullptr, "Default by-user/two", "Default by-system", "by-user"},
        {"the user's without a Default", nullptr, nullptr, "Dest by-user cpi=12", "Default by-system", "by-system"},
        // Two Default lines: lp takes the first, in either file.
        {"the user's first Default", nullptr, nullptr, "Default by-user\nDefault by-system", nullptr, "by-user"},
        {"the system's first Default", nullptr, nullptr, nullptr, "Default by-system\nDefault by-user", "by-system"},
        {"PRINTER over both files", nullptr, "by-printer", "Default by-user", "Default by-system", "by-printer"},
        {"PRINTER over the system's", nullptr, "by-printer", nullptr, "Default by-system", "by-printer"},
        {"PRINTER over the scheduler's", nullptr, "by-printer", nullptr, nullptr, "by-printer"},
        {"LPDEST over PRINTER", "by-lpdest", "by-printer", nullptr, nullptr, "by-lpdest"},
        {"LPDEST over everything", "by-lpdest", "by-printer", "Default by-user", "Default by-system", "by-lpdest"},
        {"LPDEST over the files", "by-lpdest", nullptr, "Default by-user", "Default by-system", "by-lpdest"},
        {"PRINTER=lp leaves the user's", nullptr, "lp", "Default by-user", "Default by-system", "by-user"},
        {"PRINTER=lp leaves the system's", nullptr, "lp", nullptr, "Default by-system", "by-system"},
        {"PRINTER=lp leaves the scheduler's", nullptr, "lp", nullptr, nullptr, "ktqtest"},
        {"PRINTER=lp under LPDEST", "by-lpdest", "lp", "Default by-user", nullptr, "by-lpdest"},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(user_file);
        std::filesystem::remove(system_file);
        if (c.user != nullptr) std::ofstream(user_file) << c.user << "\n";
        if (c.system != nullptr) std::ofstream(system_file) << c.system << "\n";
        program_options o;
        // A name without "=" takes the variable out of the environment
        // (the C library's putenv), whatever the tests inherited.
        o.extra_env = {"CUPS_SERVERROOT=" + server_root.path,
                       c.lpdest != nullptr ? std::string("LPDEST=") + c.lpdest : std::string("LPDEST"),
                       c.printer != nullptr ? std::string("PRINTER=") + c.printer : std::string("PRINTER")};
        const program_run r = run_on(o, "");
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(c.expected, ++job));
        job_bytes(job);
        const std::string uri = cupsd_job_attribute(cupsd, job, "job-printer-uri");
        EXPECT_EQ(uri.substr(uri.rfind('/') + 1), c.expected) << uri;
    }
}

// An lpoptions path that names no regular file is read as absent, and
// never waited on: a FIFO (that nobody writes to), a directory.
TEST_F(Ktqprint, LpoptionsThatIsNoRegularFileIsReadAsAbsent) {
    start({});
    write_ktq_text(dir.file("a.ktq"), "one");
    temp_dir server_root;
    const std::string user_file = home.path + "/.cups/lpoptions";
    const std::string system_file = server_root.path + "/lpoptions";
    std::filesystem::create_directories(home.path + "/.cups");
    const struct {
        const char* what;
        std::string path;
        bool fifo;
    } cases[] = {
        {"the user's a FIFO", user_file, true},
        {"the system's a FIFO", system_file, true},
        {"the user's a directory", user_file, false},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(c.path.c_str(), 0644), 0);
        } else {
            std::filesystem::create_directory(c.path);
        }
        program_options o;
        o.time_limit = 20;
        o.extra_env = {"CUPS_SERVERROOT=" + server_root.path};
        const auto before = std::chrono::steady_clock::now();
        const program_run r = run_on(o, "");
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
        EXPECT_FALSE(r.overran);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told("ktqtest", job + 1));
        EXPECT_NE(job_bytes(++job).find("one"), std::string::npos);
        std::filesystem::remove(c.path);
    }
    EXPECT_EQ(cupsd_active_jobs(cupsd), 0);
}

// Policies a queue can be given: one that refuses the user, one that asks
// for a password.
const std::string refusing_policies =
    "<Policy refuse>\n  <Limit Create-Job Print-Job>\n    AuthType Default\n    Require user nobody-at-all\n"
    "    Order deny,allow\n  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
    "<Policy password>\n  <Limit Create-Job Print-Job Send-Document>\n    AuthType Basic\n    Require valid-user\n"
    "    Order deny,allow\n  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";

// Each refusal reads as the scheduler put it, as lp shows it: status 7,
// nothing queued, and no two alike.
TEST_F(Ktqprint, RefusalsSayWhatTheSchedulerSaid) {
    if (const std::string why = loopback_down(); !why.empty()) GTEST_SKIP() << why;
    cupsd_setup setup;
    setup.raw_queues = {"rejecting", "refusing", "quota", "password"};
    setup.policies = refusing_policies;
    setup.listen_tcp = true;
    start(setup);
    std::string why;
    ASSERT_TRUE(cupsd_admin(cupsd, {"cupsreject", "rejecting"}, &why)) << why;
    ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "refusing", "-o", "printer-op-policy=refuse"}, &why)) << why;
    ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "password", "-o", "printer-op-policy=password"}, &why)) << why;
    ASSERT_TRUE(cupsd_admin(cupsd, {"lpadmin", "-p", "quota", "-o", "job-quota-period=3600", "-o", "job-k-limit=1"},
                            &why))
        << why;
    for (int k = 0; k < 30; ++k) write_ktq_text(dir.file("f" + std::to_string(k) + ".ktq"), "some description");
    // The quota's one kilobyte used up by a first list.
    program_run first = run_on({}, "quota");
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_TRUE(wait_for_file(cupsd.out_dir + "/job-1", 30));

    // Over TCP the scheduler cannot see who the user is and asks for a
    // password; with no terminal none is given.
    const std::string tcp = "127.0.0.1:" + std::to_string(cupsd.port);
    const struct {
        const char* name;
        const char* queue;
        bool over_tcp;
        std::string reason;
    } cases[] = {
        {"not accepting jobs", "rejecting", false, "Destination \"rejecting\" is not accepting jobs."},
        {"a policy that refuses the user", "refusing", false, "Forbidden"},
        {"the quota reached", "quota", false, "Quota limit reached."},
        {"no such destination", "nosuch", false, "The printer or class does not exist."},
        {"no password given", "password", true, "Unauthorized"},
    };
    std::vector<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_options o;
        o.time_limit = 20;
        const program_run r = run_on(o, c.queue, c.over_tcp ? tcp : "");
        EXPECT_EQ(r.exit_status, 7);
        EXPECT_EQ(r.err, "Problem opening printer: " + c.reason);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), r.err), 0) << "two refusals read the same";
        seen.push_back(r.err);
        EXPECT_EQ(cupsd_job_count(cupsd), 1);
    }
}

// The job named as lp names it, the name lpstat shows, and why it waits
// where it does: a stopped printer, a job the user's lpoptions hold.
TEST_F(Ktqprint, AcceptedJobIsNamedAndItsWaitTold) {
    cupsd_setup setup;
    setup.raw_queues = {"stopped", "held"};
    start(setup);
    std::string why;
    ASSERT_TRUE(cupsd_admin(cupsd, {"cupsdisable", "stopped"}, &why)) << why;
    user_lpoptions("Dest held job-hold-until=indefinite");
    write_ktq_text(dir.file("a.ktq"), "one");
    const struct {
        const char* queue;
        std::string waits;  // the line after the job's name
        int state;
    } cases[] = {
        {"ktqtest", "", IPP_JSTATE_COMPLETED},
        {"stopped", "The printer is stopped: the job waits until it is started\n", IPP_JSTATE_PENDING},
        {"held", "The job is held: it waits until it is released\n", IPP_JSTATE_HELD},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        const program_run r = run_on({}, c.queue);
        ++job;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(c.queue, job) + c.waits);
        if (c.state == IPP_JSTATE_COMPLETED) {
            job_bytes(job);
        } else {
            EXPECT_EQ(cupsd_job_state(cupsd, job), c.state);
        }
        // The same name as lpstat gives the job.
        program_options o;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket};
        const program_run listed = run_program({"/usr/bin/lpstat", "-W", "all", "-o", c.queue}, o);
        EXPECT_NE(listed.out.find(std::string(c.queue) + "-" + std::to_string(job) + " "), std::string::npos)
            << listed.out << listed.err;
    }
}

// The user's lpoptions read as lp reads them, end to end: a queue named in
// another case, a file of 1.2 MB, an option of 40,000 bytes (cut where lp
// cuts it); a file that cannot be read is told, and nothing printed.
TEST_F(Ktqprint, LpoptionsReadAsLpReadsThem) {
    cupsd_setup setup;
    setup.raw_queues = {"raw"};
    start(setup);
    write_ktq_text(dir.file("a.ktq"), "one");
    const std::string cut(8191 - std::string("Dest ktqtest big=").size(), 'x');
    const struct {
        const char* what;
        std::string lpoptions;
        std::string queue;  // where the job must go
        const char* option;
        std::string value;
    } cases[] = {
        {"a Dest line in upper case", "Dest KTQTEST mark=upper\n", "ktqtest", "mark", "upper"},
        {"a Default line in upper case", "Dest Raw mark=mixed\nDefault RAW\n", "raw", "mark", "mixed"},
        {"the first line that names the queue, as lp reads it", "Dest ktqtest mark=first\nDest KTQTEST mark=second\n",
         "ktqtest", "mark", "first"},
        {"1.2 MB whose first line is the Default", "Default raw\n" + std::string(1200000, '#') + "\n", "raw",
         "job-name", "ktqprint"},
        {"a 40,000-byte option", "Dest ktqtest big=" + std::string(40000, 'x') + "\n", "ktqtest", "big", cut},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(home.path + "/.cups");
        std::ofstream(home.path + "/.cups/lpoptions", std::ios::binary) << c.lpoptions;
        const program_run r = run_on({}, "");
        ++job;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, told(c.queue, job));
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "job-printer-uri").find("/printers/" + c.queue) != std::string::npos,
                  true);
        // The job's own value, whole: longer than cupsd_job_attribute shows.
        ipp_t* response = cupsd_job_attributes(cupsd, job);
        ASSERT_NE(response, nullptr);
        const char* value = ippGetString(ippFindAttribute(response, c.option, IPP_TAG_ZERO), 0, nullptr);
        EXPECT_EQ(value != nullptr ? std::string(value) : std::string("(none)"), c.value);
        ippDelete(response);
    }

    // Unreadable to the user who runs it: told, with no job anywhere.
    const std::string path = home.path + "/.cups/lpoptions";
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(home.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((home.path + "/.cups").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    program_options o;
    o.unprivileged = true;
    const program_run r = run_on(o, "");
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.err, "Problem opening printer: Cannot read " + path + ": Permission denied");
    EXPECT_EQ(cupsd_job_count(cupsd), job);
}

// The command line's destination, copies and options, read back from the
// job the scheduler made: -d and -P, in either form, over PRINTER, LPDEST
// and the lpoptions' default; -n and -o over the lpoptions.
// Names lp finds no destination for are refused in lp's words, status 7,
// with nothing queued: an empty name, more than one slash, a leading one,
// an instance that no lpoptions file keeps; wherever the name comes from.
// The names lp takes beside them print: an instance a file keeps (a Dest
// or the Default line itself), in any case, and a slash with no instance
// after it.
TEST_F(Ktqprint, DestinationNamesAreTakenAsLpTakesThem) {
    start({.with_default_queue = true, .raw_queues = {"raw2"}});
    write_ktq_text(dir.file("a.ktq"), "one");
    temp_dir server_root;
    std::ofstream(server_root.path + "/lpoptions") << "Dest raw2/kept cpi=12\n";
    user_lpoptions("Dest ktqtest/mine lpi=8");
    const std::string refused = "Problem opening printer: The printer or class does not exist.";
    const struct {
        const char* name;
        const char* where;  // "-d", "LPDEST" or "Default" (the user's lpoptions)
        const char* queue;  // the queue printed on, or null: refused
    } cases[] = {
        {"", "-d", nullptr},
        {"ktqtest/x/y", "-d", nullptr},
        {"raw2/../ktqtest", "-d", nullptr},
        {"/ktqtest", "-d", nullptr},
        {"//ktqtest", "-d", nullptr},
        {"ktqtest/nosuch", "-d", nullptr},
        {"raw2/mine", "-d", nullptr},  // the user keeps "mine" for another queue only
        {"ktqtest/x/y", "LPDEST", nullptr},
        {"ktqtest/nosuch", "LPDEST", nullptr},
        {"/ktqtest", "Default", nullptr},
        {"ktqtest/mine", "-d", "ktqtest"},
        {"KTQTEST/MINE", "-d", "ktqtest"},
        {"raw2/kept", "-d", "raw2"},  // the system's file keeps it
        {"ktqtest/", "-d", "ktqtest"},
        {"raw2/kept", "Default", "raw2"},
        {"ktqtest/other", "Default", "ktqtest"},  // the Default line itself keeps it
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " \"" + c.name + "\"");
        const std::string where = c.where;
        std::vector<std::string> args;
        std::vector<std::string> env = {"CUPS_SERVERROOT=" + server_root.path, "PRINTER"};
        env.push_back(where == "LPDEST" ? std::string("LPDEST=") + c.name : std::string("LPDEST"));
        if (where == "-d") args = {"-d", c.name};
        user_lpoptions(std::string("Dest ktqtest/mine lpi=8\n") + (where == "Default" ? std::string("Default ") + c.name : ""));
        const program_run r = run_args(args, env);
        if (c.queue == nullptr) {
            EXPECT_EQ(r.exit_status, 7);
            EXPECT_EQ(r.err, refused);
        } else {
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.err, told(c.queue, ++job));
        }
        EXPECT_EQ(cupsd_job_count(cupsd), job);
    }
}

TEST_F(Ktqprint, CommandLineChoosesTheQueueAndTheJobsOptions) {
    cupsd_setup setup;
    setup.raw_queues = {"second", "third"};
    start(setup);
    write_ktq_text(dir.file("a.ktq"), "one");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* lpoptions;  // the user's, "" for none
        const char* queue;
        const char* copies;  // "" when the job asks for none
        bool held;
    } cases[] = {
        {"-d", {"-d", "second"}, {}, "", "second", "", false},
        {"-dNAME", {"-dsecond"}, {}, "", "second", "", false},
        {"-P", {"-P", "second"}, {}, "", "second", "", false},
        {"-PNAME, after the operand", {".", "-Psecond"}, {}, "", "second", "", false},
        {"the last -d", {"-d", "third", "-d", "second"}, {}, "", "second", "", false},
        {"-d over PRINTER and LPDEST", {"-d", "second"}, {"PRINTER=third", "LPDEST=third"}, "", "second", "", false},
        {"-d over the lpoptions' default", {"-d", "second"}, {}, "Default third", "second", "", false},
        {"without -d, PRINTER", {}, {"PRINTER=third"}, "", "third", "", false},
        {"-n 2", {"-n", "2"}, {}, "", "ktqtest", "2", false},
        {"-n2 and -d", {"-n2", "-d", "second"}, {}, "", "second", "2", false},
        {"-n over the lpoptions", {"-n", "2"}, {}, "Dest ktqtest copies=3", "ktqtest", "2", false},
        {"the lpoptions without -n", {}, {}, "Dest ktqtest copies=3", "ktqtest", "3", false},
        {"an instance's options", {"-P", "second/draft"}, {}, "Dest second/draft copies=4", "second", "4", false},
        {"-o copies", {"-o", "copies=3"}, {}, "", "ktqtest", "3", false},
        {"-o held", {"-o", "job-hold-until=indefinite"}, {}, "", "ktqtest", "", true},
        {"-o over the lpoptions", {"-o", "job-hold-until=no-hold"}, {}, "Dest ktqtest job-hold-until=indefinite",
         "ktqtest", "", false},
        {"-o with two, as lp splits it", {"-o", "job-hold-until=indefinite copies=2"}, {}, "", "ktqtest", "2", true},
        {"-o twice", {"-o", "copies=2", "-ojob-hold-until=indefinite"}, {}, "", "ktqtest", "2", true},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path + "/.cups");
        if (*c.lpoptions != '\0') user_lpoptions(c.lpoptions);
        const program_run r = run_args(c.args, c.env);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        ASSERT_EQ(cupsd_job_count(cupsd), ++job);
        EXPECT_EQ(r.err, told(c.queue, job) + (c.held ? "The job is held: it waits until it is released\n" : ""));
        EXPECT_EQ(r.out, "");
        const std::string uri = cupsd_job_attribute(cupsd, job, "job-printer-uri");
        EXPECT_EQ(uri.substr(uri.rfind('/') + 1), c.queue) << uri;
        EXPECT_EQ(cupsd_job_attribute(cupsd, job, "copies"), c.copies);
        EXPECT_EQ(cupsd_job_state(cupsd, job) == IPP_JSTATE_HELD, c.held) << cupsd_job_state(cupsd, job);
        if (!c.held) {
            EXPECT_NE(job_bytes(job).find("one"), std::string::npos);
        }
    }
}

// A directory named on the command line prints what the run started
// there prints, byte for byte.
TEST_F(Ktqprint, DirectoryOnTheCommandLinePrintsAsFromThere) {
    start({});
    const std::string sub = dir.file("Grüße ñ");
    std::filesystem::create_directory(sub);
    write_ktq_text(sub + "/brief.ktq", "ein Brief");
    write_ktq_text(dir.file("top.ktq"), "not this one");
    ASSERT_EQ(symlink("Grüße ñ", dir.file("link").c_str()), 0);
    const program_run named = run_args({"link"});
    EXPECT_EQ(named.exit_status, 0) << named.err;
    const program_run from_there = [&] {
        program_options o;
        o.extra_env = {"CUPS_SERVER=" + cupsd.socket, "HOME=" + home.path};
        o.cwd = dir.file("link");
        return run_program({ktqprint}, o);
    }();
    EXPECT_EQ(from_there.exit_status, 0) << from_there.err;
    EXPECT_EQ(named.err, told("ktqtest", 1));
    EXPECT_EQ(from_there.err, told("ktqtest", 2));
    const std::string printed = job_bytes(1);
    EXPECT_EQ(printed, job_bytes(2));
    EXPECT_EQ(printed.rfind("\rList of *.KTQ files in " + sub + "\n", 0), 0U) << printed;
    EXPECT_EQ(printed.find("not this one"), std::string::npos);
}

// What ktqprint does not understand makes no job, nor does a destination
// the scheduler does not know.
TEST_F(Ktqprint, RefusedCommandLineMakesNoJob) {
    start({});
    write_ktq_text(dir.file("a.ktq"), "one");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"-h"}, 1, "ktqprint: invalid option -- 'h'\nTry 'ktqprint --help' for more information.\n"},
        {{"-x"}, 1, "ktqprint: invalid option -- 'x'\nTry 'ktqprint --help' for more information.\n"},
        {{"--frobnicate"}, 1, "ktqprint: unrecognized option '--frobnicate'\nTry 'ktqprint --help' for more information.\n"},
        {{"-d"}, 1, "ktqprint: option requires an argument -- 'd'\nTry 'ktqprint --help' for more information.\n"},
        {{"-n", "0"}, 1, "ktqprint: invalid number of copies: '0'\nTry 'ktqprint --help' for more information.\n"},
        {{".", ".."}, 1, "ktqprint: extra operand '..'\nTry 'ktqprint --help' for more information.\n"},
        {{"-d", "nosuch"}, 7, "Problem opening printer: The printer or class does not exist."},
        {{"nosuch"}, 5, "Problem reading directory nosuch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const program_run r = run_args(c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(cupsd_job_count(cupsd), 0);
}

// ktqprint's -d and -P complete to the scheduler's destinations, in
// either form.
TEST_F(Ktqprint, CompletionOffersTheSchedulersDestinations) {
    cupsd_setup setup;
    setup.raw_queues = {"second", "third"};
    start(setup);
    const struct {
        std::vector<std::string> line;
        std::vector<std::string> expected;
    } cases[] = {
        {{"ktqprint", "-d", ""}, {"ktqtest", "second", "third"}},
        {{"ktqprint", "-P", "th"}, {"third"}},
        {{"ktqprint", ".", "-ds"}, {"-dsecond"}},
        {{"ktqprint", "-Pk"}, {"-Pktqtest"}},
        {{"ktqprint", "-d", "nosuch"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got =
            bash_completions(KTQ_COMPLETION, c.line, dir.path, {"CUPS_SERVER=" + cupsd.socket});
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.line[1] << " " << c.line.back();
    }
}

}  // namespace
