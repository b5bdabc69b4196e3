#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_printer.h"
#include "printer/print_list.h"
#include "tests/entry_fixture.h"

namespace {

// A stand-in for the print job that keeps each block it is handed.
struct block_sink {
    std::vector<std::string> blocks;
    bool refuse = false;
};

ssize_t sink_write(void* cookie, const char* bytes, std::size_t n) {
    auto* sink = static_cast<block_sink*>(cookie);
    if (sink->refuse) return -1;
    sink->blocks.emplace_back(bytes, n);
    return static_cast<ssize_t>(n);
}

std::FILE* open_sink(block_sink* sink) {
    cookie_io_functions_t io{};
    io.write = sink_write;
    std::FILE* f = fopencookie(sink, "w", io);
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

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
    out += std::to_string(n) + " *.KTQ files found in " + dir + "\f";
    return out;
}

class PrintList : public ::testing::Test {
protected:
    block_sink sink;
    std::FILE* stream = nullptr;
    void SetUp() override {
        stream = open_sink(&sink);
        host_printer_use(stream);
    }
    void TearDown() override {
        host_printer_use(nullptr);
        std::fclose(stream);
        reset_entry_table();
    }
    std::string printed() const {
        std::string all;
        for (const std::string& b : sink.blocks) all += b;
        return all;
    }
};

TEST_F(PrintList, PagesAreExactForEveryCutOfTheTable) {
    const struct {
        int entries;
        int form_feeds;
    } cases[] = {{1, 1}, {53, 2}, {54, 2}, {107, 3}, {161, 4}, {162, 4}, {200, 4}};
    for (const auto& c : cases) {
        fill_entry_table(c.entries);
        sink.blocks.clear();
        ::testing::internal::CaptureStderr();
        print_list("/home/user/ktq");
        ASSERT_EQ(host_printer_finish(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
        const std::string bytes = printed();
        EXPECT_EQ(bytes, expected_bytes(c.entries, "/home/user/ktq")) << c.entries << " entries";
        EXPECT_EQ(static_cast<int>(std::count(bytes.begin(), bytes.end(), '\f')), c.form_feeds);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "q\f");
        // Lines end in LF CR, never CR LF.
        EXPECT_EQ(bytes.find("\r\n"), std::string::npos);
    }
}

TEST_F(PrintList, SummaryStandsAloneAfterAFullPage) {
    fill_entry_table(53);
    ::testing::internal::CaptureStderr();
    print_list("D");
    ASSERT_EQ(host_printer_finish(), 0);
    ::testing::internal::GetCapturedStderr();
    const std::string bytes = printed();
    EXPECT_NE(bytes.find("entry 53" + std::string(31, ' ') + "\n\r\f53 *.KTQ files found in D\f"), std::string::npos);
}

TEST_F(PrintList, BlocksOf512AndTheRestAtTheEnd) {
    fill_entry_table(30);
    ::testing::internal::CaptureStderr();
    print_list("/d");
    ::testing::internal::GetCapturedStderr();
    const std::size_t total = expected_bytes(30, "/d").size();
    ASSERT_GT(total, 3U * 512);
    // Before the end only whole blocks have gone out.
    EXPECT_EQ(sink.blocks.size(), total / 512);
    for (const std::string& b : sink.blocks) EXPECT_EQ(b.size(), 512U);
    ASSERT_EQ(host_printer_finish(), 0);
    ASSERT_EQ(sink.blocks.size(), total / 512 + 1);
    EXPECT_EQ(sink.blocks.back().size(), total % 512);
    EXPECT_EQ(printed(), expected_bytes(30, "/d"));
}

TEST_F(PrintList, RefusedBlocksDoNotStopTheWalkButAreReported) {
    fill_entry_table(40);
    sink.refuse = true;
    ::testing::internal::CaptureStderr();
    print_list("/d");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Printing list of *.KTQ files on printer (Ctrl-Break to abort)\n");
    EXPECT_EQ(host_printer_finish(), -1);
}

}  // namespace

namespace {

TEST_F(PrintList, LargeSizesWidenTheirColumnAndShiftTheLine) {
    fill_entry_table(3);
    entry_table[0]->size = 99999;
    entry_table[1]->size = 100000;
    entry_table[2]->size = 3LL * 1024 * 1024 * 1024 + 7;
    ::testing::internal::CaptureStderr();
    print_list("/d");
    ASSERT_EQ(host_printer_finish(), 0);
    ::testing::internal::GetCapturedStderr();
    const std::string bytes = printed();
    const std::string pad(39 - 7, ' ');
    EXPECT_NE(bytes.find("\rF0001    99999  1/ 1/91 - 00:00 entry 1" + pad + "\n\r"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\rF0002    100000  2/ 2/91 - 01:01 entry 2" + pad + "\n\r"), std::string::npos);
    EXPECT_NE(bytes.find("\rF0003    3221225479  3/ 3/91 - 02:02 entry 3" + pad + "\n\r"), std::string::npos);
}

}  // namespace
