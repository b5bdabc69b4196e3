#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "printer/print_list.h"
#include "tests/entry_fixture.h"

namespace {

// A stand-in for the print job behind the lister's seam: it keeps each
// block it is handed and what the job was started with.
struct stand_in_job {
    bool exact = true;          // the destination takes the bytes as they are
    host_print_dest dest;       // the rest of what the destination is
    bool can_open = true;
    bool can_start = true;
    bool refuse = false;        // every block is refused
    const char* reason = "";    // what the print service said of a refusal
    // In order: the destination's name, the job's number, whether the job is held, and whether the
    // printer is stopped. The last two choose the extra line told after the request id.
    host_print_accepted accepted = {"stand-in", 41, false, false};
    // A signal that arrives while the job is made, while a block is sent,
    // or while the job is closed.
    enum { none, at_open, at_start, at_second_block, at_finish } signal_when = none;
    int signal = 0;
    std::string format;
    std::string options;  // "name=value " for each option the job was started with
    std::vector<std::string> blocks;
};

// Global because the sink's functions are handed no context of their own. A test that runs several
// cases must clear or renew it between them, or blocks and options of the earlier case stay in it.
stand_in_job stand_in;

bool stand_in_open(const host_print_request&, host_print_dest* dest) {
    *dest = stand_in.dest;
    // Set after the whole copy, so the job's own flag wins over whatever dest.exact holds. Tests
    // choose the form of the bytes through stand_in.exact, not through stand_in.dest.
    dest->exact = stand_in.exact;
    if (stand_in.signal_when == stand_in_job::at_open) raise(stand_in.signal);
    return stand_in.can_open;
}
// The format is replaced at each start but the options are appended, so a test that compares the
// options must begin with a fresh job.
bool stand_in_start(const char* format, const host_print_option* defaults, std::size_t count) {
    stand_in.format = format;
    // The values live only as long as the call, as for the real job.
    for (std::size_t i = 0; i < count; ++i) stand_in.options += std::string(defaults[i].name) + "=" + defaults[i].value + " ";
    if (stand_in.signal_when == stand_in_job::at_start) raise(stand_in.signal);
    return stand_in.can_start;
}
// A refused block is not kept, so blocks holds only what was taken. The signal is raised after the
// block is stored, which is why a signal at the second block finds two blocks when the job is
// taken back.
bool stand_in_send(const char* bytes, std::size_t n) {
    if (stand_in.refuse) return false;
    stand_in.blocks.emplace_back(bytes, n);
    if (stand_in.signal_when == stand_in_job::at_second_block && stand_in.blocks.size() == 2) raise(stand_in.signal);
    return true;
}
// The job's name and number are filled in even when the close fails, so a caller that told them
// without looking at the result would be caught by the "not delivered" case.
bool stand_in_finish(host_print_accepted* accepted) {
    if (stand_in.signal_when == stand_in_job::at_finish) raise(stand_in.signal);
    *accepted = stand_in.accepted;
    return !stand_in.refuse;
}
const char* stand_in_reason() { return stand_in.reason; }
// A death test sees only what the dying run wrote.
void stand_in_cancel() { std::fprintf(stderr, "[job taken back after %zu blocks]", stand_in.blocks.size()); }
// What the handler may do: a write is safe there.
void stand_in_interrupt() {
    const char told[] = "[waits ended]";
    // The length leaves out the terminating zero, which would otherwise land in the standard error
    // that the death tests match.
    [[maybe_unused]] const ssize_t n = write(2, told, sizeof told - 1);
}

// Filled by position. Cancel and interrupt have the same signature, so swapping them would still
// compile and only show in the order of the texts the signal test expects.
constexpr print_sink stand_in_sink = {stand_in_open,   stand_in_start,     stand_in_send,  stand_in_finish,
                                      stand_in_cancel, stand_in_interrupt, stand_in_reason};

// Pads but never cuts, as a printf field width does: a text longer than its column comes back
// whole and pushes the rest of the line to the right.
std::string left(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
std::string right(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The bytes the printer must receive for the table that fill_entry_table
// makes, worked out line by line.
std::string expected_bytes(int n, const std::string& dir) {
    std::string out = "\rList of *.KTQ files in " + dir + "\n\r";
    for (int k = 0; k < n; ++k) {
        const file_entry* e = entry_table[k];
        out += left(e->name, 8) + " " + right(std::to_string(e->size), 5) + " " + right(e->date_time.text, 16) +
               " " + left(e->desc, 39) + "\n\r";
        const int line = k + 2;  // the header is line 1 of page 1
        if (line % 54 == 0) out += '\f';
    }
    // The summary ends its page with a form feed but has no line end of its own, so even the
    // shortest list holds one form feed.
    out += std::to_string(n) + " *.KTQ files found in " + dir + "\f";
    return out;
}

// All the blocks the job has been handed.
std::string printed() {
    std::string all;
    for (const std::string& b : stand_in.blocks) all += b;
    return all;
}

// Renewing the job before a test and emptying the table after it keeps the tests independent of
// their order.
class PrintList : public ::testing::Test {
protected:
    void SetUp() override { stand_in = stand_in_job{}; }
    void TearDown() override { reset_entry_table(); }
};

// The whole list as the job gets it, the notice on the way left out.
std::string printed_list(const char* dir) {
    ::testing::internal::CaptureStderr();
    print_list(dir, host_print_request{}, stand_in_sink);
    // Closing is part of getting the list: without it the bytes after the last full block of 512
    // would be missing. The blocks are not cleared here, so a caller that prints twice does that
    // itself.
    EXPECT_TRUE(print_finish());
    ::testing::internal::GetCapturedStderr();
    return printed();
}

TEST_F(PrintList, PagesAreExactForEveryCutOfTheTable) {
    const struct {
        int entries;
        int form_feeds;
    } cases[] = {{1, 1}, {53, 2}, {54, 2}, {107, 3}, {161, 4}, {162, 4}, {200, 4}};
    // The form feeds are (entries + 1) / 54, rounded down, plus the one after the summary. 53
    // entries give 54 / 54 + 1 = 2, 161 give 162 / 54 + 1 = 4, and 200 still give 3 + 1 = 4.
    for (const auto& c : cases) {
        fill_entry_table(c.entries);
        stand_in.blocks.clear();
        ::testing::internal::CaptureStderr();
        print_list("/home/user/ktq", host_print_request{}, stand_in_sink);
        ASSERT_TRUE(print_finish());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n"
                  "request id is stand-in-41 (1 file(s))\n");
        const std::string bytes = printed();
        EXPECT_EQ(bytes, expected_bytes(c.entries, "/home/user/ktq")) << c.entries << " entries";
        EXPECT_EQ(static_cast<int>(std::count(bytes.begin(), bytes.end(), '\f')), c.form_feeds);
        // The q is the last letter of the directory /home/user/ktq: nothing stands between the
        // directory and the final form feed.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "q\f");
        // Lines end in LF CR, never CR LF.
        EXPECT_EQ(bytes.find("\r\n"), std::string::npos);
    }
}

TEST_F(PrintList, SummaryStandsAloneAfterAFullPage) {
    fill_entry_table(53);
    const std::string bytes = printed_list("D");
    EXPECT_NE(bytes.find("entry 53" + std::string(31, ' ') + "\n\r\f53 *.KTQ files found in D\f"), std::string::npos);
}

TEST_F(PrintList, BlocksOf512AndTheRestAtTheEnd) {
    fill_entry_table(30);
    ::testing::internal::CaptureStderr();
    print_list("/d", host_print_request{}, stand_in_sink);
    ::testing::internal::GetCapturedStderr();
    // With sizes of up to five digits the header takes 28 bytes, an entry 73 and the summary 27:
    // 28 + 30 * 73 + 27 = 2245, which is four blocks of 512 and a rest of 197. The checks below
    // need a rest that is not zero, so a change to the count of entries must keep one.
    const std::size_t total = expected_bytes(30, "/d").size();
    ASSERT_GT(total, 3U * 512);
    // Before the end only whole blocks have gone out.
    EXPECT_EQ(stand_in.blocks.size(), total / 512);
    for (const std::string& b : stand_in.blocks) EXPECT_EQ(b.size(), 512U);
    ASSERT_TRUE(print_finish());
    ASSERT_EQ(stand_in.blocks.size(), total / 512 + 1);
    EXPECT_EQ(stand_in.blocks.back().size(), total % 512);
    EXPECT_EQ(printed(), expected_bytes(30, "/d"));
}

TEST_F(PrintList, RefusedBlocksDoNotStopTheWalkButAreReported) {
    fill_entry_table(40);
    stand_in.refuse = true;
    ::testing::internal::CaptureStderr();
    print_list("/d", host_print_request{}, stand_in_sink);
    // Read before print_finish: the walk ends normally and tells nothing of the refusals, which
    // come out only in the result of print_finish.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
    EXPECT_FALSE(print_finish());
}

// What the print service said of a list it did not take whole is kept for
// the message, and forgotten by a list it took.
TEST_F(PrintList, RefusalOfTheListKeepsTheServicesReason) {
    fill_entry_table(40);
    const struct {
        bool refuse;
        const char* reason;
        const char* kept;
    } cases[] = {
        {true, "Request Entity Too Large", "Request Entity Too Large"},
        {false, "", ""},
        {true, "", ""},
        {true, "Broken pipe", "Broken pipe"},
    };
    for (const auto& c : cases) {
        stand_in = stand_in_job{};
        stand_in.refuse = c.refuse;
        stand_in.reason = c.reason;
        ::testing::internal::CaptureStderr();
        print_list("/d", host_print_request{}, stand_in_sink);
        EXPECT_EQ(print_finish(), !c.refuse);
        ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(print_refusal(), c.kept) << c.reason;
    }
}

}  // namespace

namespace {

TEST_F(PrintList, LargeSizesWidenTheirColumnAndShiftTheLine) {
    fill_entry_table(3);
    entry_table[0]->size = 99999;
    entry_table[1]->size = 100000;
    // The LL keeps the product out of int, which it would overflow. The result, 3221225479, also
    // does not fit a signed 32-bit size, so a narrowed size would show in the line below.
    entry_table[2]->size = 3LL * 1024 * 1024 * 1024 + 7;
    const std::string bytes = printed_list("/d");
    const std::string pad(39 - 7, ' ');
    // Five digits just fill the size column; the sixth in the next line moves its date and
    // description one column to the right. The leading CR is the end of the line before, and the
    // pad fills 39 columns after the 7 of "entry 1".
    EXPECT_NE(bytes.find("\rF0001    99999  1/ 1/91 - 00:00 entry 1" + pad + "\n\r"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\rF0002    100000  2/ 2/91 - 01:01 entry 2" + pad + "\n\r"), std::string::npos);
    EXPECT_NE(bytes.find("\rF0003    3221225479  3/ 3/91 - 02:02 entry 3" + pad + "\n\r"), std::string::npos);
}

}  // namespace

namespace {

// One entry with the given name and description bytes.
void one_entry(const std::string& name, const std::string& desc) {
    fill_entry_table(1);
    std::snprintf(entry_table[0]->name, sizeof entry_table[0]->name, "%s", name.c_str());
    // The field is cleared first because memcpy writes no terminating zero. The description must
    // therefore be shorter than the field. The size of 100 and the date come from
    // fill_entry_table.
    std::memset(entry_table[0]->desc, 0, sizeof entry_table[0]->desc);
    std::memcpy(entry_table[0]->desc, desc.data(), desc.size());
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Padding counts columns, not bytes: "Café äüß" is 8 columns though 12 bytes long, so 31 blanks
// follow it. A control byte becomes one '?' and keeps its column.
TEST_F(PrintList, FilteredQueueGetsWhatTheBytesMeanInUtf8) {
    stand_in.exact = false;
    const struct {
        const char* what;
        std::string name, desc;
        std::string shown_name;  // padded to 8 columns
        std::string shown_desc;  // padded to 39 columns
    } cases[] = {
        {"letters of code page 437", "a", "Caf\x82 \x84\x81\xE1", "a" + blanks(7), "Café äüß" + blanks(31)},
        {"box drawing", "a", "\xC9\xCD\xBB\xB3\xDB\xC4", "a" + blanks(7), "╔═╗│█─" + blanks(33)},
        {"0xFF is a no-break space", "a", "x\xFFy", "a" + blanks(7), "x\u00A0y" + blanks(36)},
        {"a short file's 39 bytes of 0xFF", "a", std::string(39, '\xFF'), "a" + blanks(7), [] {
             // 39 no-break spaces are 78 bytes in UTF-8 yet fill the 39 columns exactly, so no
             // blanks follow them.
             std::string t;
             for (int i = 0; i < 39; ++i) t += "\u00A0";
             return t;
         }()},
        {"controls from a file move no print head", "a", "x\x0Cy\x1Bz\x0A\x0D\x7F", "a" + blanks(7),
         "x?y?z???" + blanks(31)},
        {"a name in UTF-8 passes", "caf\xC3\xA9", "d", "café" + blanks(4), "d" + blanks(38)},
        {"an invalid name byte", "bad\xE9", "d", "bad?" + blanks(4), "d" + blanks(38)},
    };
    for (const auto& c : cases) {
        one_entry(c.name, c.desc);
        stand_in.blocks.clear();
        const std::string bytes = printed_list("/d");
        const std::string line = c.shown_name + "   100  1/ 1/91 - 00:00 " + c.shown_desc + "\n\r";
        EXPECT_EQ(bytes, "\rList of *.KTQ files in /d\n\r" + line + "1 *.KTQ files found in /d\f") << c.what;
        EXPECT_EQ(stand_in.format, print_text_format) << c.what;
    }
}

TEST_F(PrintList, DirectoryIsSystemTextOnAFilteredQueue) {
    stand_in.exact = false;
    fill_entry_table(1);
    const struct {
        const char* dir;
        std::string shown;
    } cases[] = {{"/home/j\xC3\xBCrgen", "/home/jürgen"}, {"/tmp/\xFF", "/tmp/?"}};
    for (const auto& c : cases) {
        stand_in.blocks.clear();
        const std::string bytes = printed_list(c.dir);
        // 26 is what surrounds the directory in the header: the CR, the 23 characters up to its
        // name, and LF CR. The size of the shown name is in bytes, so ü counts as two.
        EXPECT_EQ(bytes.substr(0, 26 + c.shown.size()), "\rList of *.KTQ files in " + c.shown + "\n\r");
        const std::string summary = "1 *.KTQ files found in " + c.shown + "\f";
        EXPECT_EQ(bytes.substr(bytes.size() - summary.size()), summary);
    }
}

TEST_F(PrintList, RawQueueGetsTheExactBytesAndEveryQueueThePageOptions) {
    one_entry("bad\xE9", "Caf\x82\xFF\x0C");
    const std::string bytes = printed_list("/tmp/\xFF");
    EXPECT_EQ(stand_in.format, print_exact_format);
    EXPECT_NE(bytes.find("\rList of *.KTQ files in /tmp/\xFF\n\rbad\xE9    "), std::string::npos);
    // Even the form feed inside the description goes through unchanged here, where a filtered
    // queue gets a '?'. The six bytes and 33 blanks make up the 39 of the field.
    EXPECT_NE(bytes.find(" Caf\x82\xFF\x0C" + blanks(33) + "\n\r"), std::string::npos);

    for (bool exact : {true, false}) {
        // A fresh job for each round, since the options of the second would otherwise follow those
        // of the first. The page margins are in points, so 36 is half an inch.
        stand_in = stand_in_job{};
        stand_in.exact = exact;
        printed_list("/d");
        EXPECT_EQ(stand_in.options, "lpi=6 cpi=10 prettyprint=false page-top=36 page-bottom=36 orientation-requested=3 columns=1 ");
    }
}

// The form of the job is what the destination says it takes: the exact
// bytes as raw data for a local backend, the same bytes as plain text for
// a printer reached over IPP, else the characters in UTF-8.
TEST_F(PrintList, JobFormIsWhatTheDestinationTakes) {
    const struct {
        const char* what;
        bool exact;
        bool over_ipp;
        const char* format;
        bool exact_bytes;
    } cases[] = {
        {"a raw queue on a local device", true, false, "application/vnd.cups-raw", true},
        {"a queue that hands the bytes to an IPP printer", true, true, "text/plain", true},
        {"a queue with a text filter", false, false, "text/plain;charset=utf-8", false},
        {"over IPP, but not for the bytes", false, true, "text/plain;charset=utf-8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_entry_table();
        stand_in = stand_in_job{};
        one_entry("a", "Caf\x82");
        stand_in.exact = c.exact;
        // Has an effect only together with exact: the last case sets it alone and still gets UTF-8
        // text.
        stand_in.dest.exact_over_ipp = c.over_ipp;
        const std::string bytes = printed_list("/d");
        EXPECT_EQ(stand_in.format, c.format);
        EXPECT_EQ(bytes.find(" Caf\x82") != std::string::npos, c.exact_bytes);
        EXPECT_EQ(bytes.find(" Caf\xC3\xA9") != std::string::npos, !c.exact_bytes);
    }
}

// A printer that takes neither text nor the bytes gets no job, and the
// run says why before any line.
TEST_F(PrintList, UnprintableDestinationEndsTheRunWithItsReason) {
    fill_entry_table(3);
    for (bool exact : {true, false}) {
        stand_in = stand_in_job{};
        stand_in.exact = exact;
        stand_in.dest.printable = false;
        // Opening succeeds here, and the run must still end with 7. The pattern is anchored at
        // both ends, so neither the printing notice nor a job taken back may appear.
        EXPECT_EXIT(print_list("/d", host_print_request{}, stand_in_sink), ::testing::ExitedWithCode(7),
                    "^Problem opening printer: the printer cannot print a text list$")
            << exact;
    }
}

TEST_F(PrintList, NoPrinterEndsTheRunBeforeAnyLine) {
    fill_entry_table(3);
    const struct {
        const char* what;
        bool can_open;
        bool can_start;
        const char* reason;
        const char* message;
    } cases[] = {
        {"no printer to open", false, true, "", "^Problem opening printer$"},
        {"no job to start", true, false, "", "^Problem opening printer$"},
        {"a printer refused, with the reason", false, true, "The printer or class does not exist.",
         "^Problem opening printer: The printer or class does not exist\\.$"},
        {"a job refused, with the reason", true, false, "Quota limit reached.",
         "^Problem opening printer: Quota limit reached\\.$"},
    };
    // A refused open and a refused start end alike, with 7 and the same words. The reason follows
    // a colon as it was given, and an empty one leaves the colon out. No job is taken back after a
    // refused start.
    for (const auto& c : cases) {
        stand_in = stand_in_job{};
        stand_in.can_open = c.can_open;
        stand_in.can_start = c.can_start;
        stand_in.reason = c.reason;
        EXPECT_EXIT(print_list("/d", host_print_request{}, stand_in_sink), ::testing::ExitedWithCode(7), c.message) << c.what;
    }
}

// The job named as lp names it, and why it waits where it does; nothing
// named when the list did not all arrive.
TEST_F(PrintList, DeliveredJobIsNamedAndItsWaitTold) {
    const std::string notice = "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n";
    const struct {
        const char* what;
        host_print_accepted accepted;
        bool refuse;
        std::string told;
    } cases[] = {
        {"printing now", {"pdf", 41, false, false}, false, notice + "request id is pdf-41 (1 file(s))\n"},
        {"held", {"office", 7, true, false}, false,
         notice + "request id is office-7 (1 file(s))\nThe job is held: it waits until it is released\n"},
        {"on a stopped printer", {"pdf", 3, false, true}, false,
         notice + "request id is pdf-3 (1 file(s))\nThe printer is stopped: the job waits until it is started\n"},
        {"not delivered", {"pdf", 9, false, false}, true, notice},
    };
    // Three entries stay below 512 bytes, so their only block is sent by print_finish, and in the
    // last case the refusal first happens there.
    fill_entry_table(3);
    for (const auto& c : cases) {
        stand_in = stand_in_job{};
        stand_in.accepted = c.accepted;
        stand_in.refuse = c.refuse;
        ::testing::internal::CaptureStderr();
        print_list("/d", host_print_request{}, stand_in_sink);
        EXPECT_EQ(print_finish(), !c.refuse) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told) << c.what;
    }
}

TEST_F(PrintList, SignalWhileSendingTakesTheJobBackAndEndsByIt) {
    const struct {
        int signal;
        // The enum has no name, so its type is taken from the member.
        decltype(stand_in_job::signal_when) when;
        const char* told;
    } cases[] = {
        // Before there is a job the run ends there, with nothing to take back.
        {SIGINT, stand_in_job::at_open, "^$"},
        {SIGTERM, stand_in_job::at_start, "^\\[waits ended\\]\\[job taken back after 0 blocks\\]$"},
        {SIGINT, stand_in_job::at_second_block, "Printing list.*\n\\[waits ended\\]\\[job taken back after 2 blocks\\]$"},
        {SIGHUP, stand_in_job::at_finish, "Printing list.*\n\\[waits ended\\]\\[job taken back after 5 blocks\\]$"},
    };
    fill_entry_table(30);  // 5 blocks
    // The waits are ended before the job is taken back, and the process must die by the very
    // signal it got, not by an exit status. At the start the notice has not been printed yet, so
    // its pattern begins with the waits; at the close all five blocks are already out.
    for (const auto& c : cases) {
        stand_in = stand_in_job{};
        stand_in.signal = c.signal;
        stand_in.signal_when = c.when;
        EXPECT_EXIT(
            {
                print_list("/d", host_print_request{}, stand_in_sink);
                print_finish();
                std::exit(0);
            },
            ::testing::KilledBySignal(c.signal), c.told)
            << strsignal(c.signal);
    }
}

}  // namespace

namespace {

// A sheet in points, its left and right margins the paper's own, its top
// and bottom left to the job's options unless the queue sets them.
host_print_dest sheet(double width, double height, double left, double right) {
    // Only left and right are filled in. margin_set is left as it is, so the fit reckons with the
    // 36 points that the job itself asks for at top and bottom.
    host_print_dest d;
    d.width = width;
    d.height = height;
    d.margin[host_margin_left] = left;
    d.margin[host_margin_right] = right;
    return d;
}

TEST(PrintFit, CharactersAndLinesFitTheSheetAndStayLegible) {
    host_print_dest wide_top = sheet(612, 792, 18, 18);
    wide_top.margin[host_margin_top] = 216;
    // Without this mark the 216 points would not count. With it 792 - 216 - 36 = 540 points are
    // left, and 54 lines need at least 54 * 72 / 540 = 7.2 an inch, so 6 is no longer enough.
    wide_top.margin_set[host_margin_top] = true;
    const struct {
        const char* what;
        host_print_dest dest;
        print_fit fit;
    } cases[] = {
        {"a sheet of unknown size keeps the options' own", host_print_dest{}, {10, 6, true}},
        {"Letter", sheet(612, 792, 18, 18), {10, 6, true}},
        {"A4", sheet(595.3, 841.9, 18, 18), {10, 6, true}},
        {"Legal", sheet(612, 1008, 18, 18), {10, 6, true}},
        // 384 points for 72 columns: 13.5 an inch would fill them exactly.
        {"A5", sheet(420, 595.3, 18, 18), {13.6, 7.6, true}},
        {"a 108-point left margin on Letter", sheet(612, 792, 108, 18), {10.7, 6, true}},
        {"a queue's own top margin", wide_top, {10, 7.4, true}},
        {"A6", sheet(297.6, 419.5, 18, 18), {19.9, 11.5, true}},
        {"a card: no legible fit", sheet(153, 243, 18, 18), {20, 12, false}},
        {"no room at all", sheet(100, 100, 60, 60), {20, 12, false}},
    };
    // The pitch never falls below 10 and 6, however large the sheet, and never rises above 20 and
    // 12. A left margin of 108 leaves 486 points: 72 * 72 / 486 = 10.67, asked for as 10.7. Where
    // the margins exceed the sheet the width is negative, and the answer is still the upper limits
    // with fits false.
    for (const auto& c : cases) {
        const print_fit got = print_fit_sheet(c.dest);
        // Tenths such as 13.6 have no exact binary form, so the values are compared with a small
        // tolerance.
        EXPECT_NEAR(got.cpi, c.fit.cpi, 1e-9) << c.what;
        EXPECT_NEAR(got.lpi, c.fit.lpi, 1e-9) << c.what;
        EXPECT_EQ(got.fits, c.fit.fits) << c.what;
    }
}

TEST_F(PrintList, JobAsksForTheFitAndKeepsTheQueuesMargins) {
    stand_in.exact = false;
    stand_in.dest = sheet(420, 595.3, 18, 18);
    stand_in.dest.margin[host_margin_bottom] = 50;
    stand_in.dest.margin_set[host_margin_bottom] = true;
    fill_entry_table(2);
    printed_list("/d");
    // page-bottom is missing because the queue sets that margin itself. Its 50 points instead of
    // 36 leave 509.3 for the lines, which raises lpi from the 7.6 of a plain A5 sheet to 7.8; the
    // width is the same, so cpi stays 13.6.
    EXPECT_EQ(stand_in.options, "lpi=7.8 cpi=13.6 prettyprint=false page-top=36 orientation-requested=3 columns=1 ");
}

}  // namespace
