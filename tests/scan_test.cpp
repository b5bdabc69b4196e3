#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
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
    EXPECT_EQ(scan_directory(), 0);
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

    const int16_t count = scan_directory();
    ASSERT_EQ(count, 7);
    // ASCII case ignored, ties in byte order ("Alpha" before "alpha").
    EXPECT_EQ(names(count), (std::vector<std::string>{"a.b", "Alpha", "alpha", "beta", "gamma", "link", "x"}));
    EXPECT_STREQ(entry_table[5]->desc, "b");  // the link reads its target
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
    ASSERT_EQ(scan_directory(), 200);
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

    ASSERT_EQ(scan_directory(), 7);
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

    ASSERT_EQ(scan_directory(), 6);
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

TEST_F(Scan, FileThatCannotBeOpenedEndsTheRun) {
    write_ktq_text(dir.file("good.ktq"), "x");
    write_ktq_text(dir.file("locked.ktq"), "x");
    ASSERT_EQ(chmod(dir.file("locked.ktq").c_str(), 0), 0);
    EXPECT_EXIT(
        {
            become_unprivileged();
            scan_directory();
        },
        ::testing::ExitedWithCode(4), "^Problem opening file locked\\.ktq$");
}

TEST_F(Scan, UnreadableDirectoryIsNotEmpty) {
    write_ktq_text(dir.file("one.ktq"), "x");
    ASSERT_EQ(chmod(dir.path.c_str(), 0311), 0);
    EXPECT_EXIT(
        {
            become_unprivileged();
            std::exit(scan_directory() == scan_unreadable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Scan, RemovedCurrentDirectoryReadsAsEmpty) {
    write_ktq_text(dir.file("one.ktq"), "x");
    ASSERT_EQ(unlink(dir.file("one.ktq").c_str()), 0);
    ASSERT_EQ(rmdir(dir.path.c_str()), 0);
    EXPECT_EQ(scan_directory(), 0);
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
            scan_directory();
        },
        ::testing::ExitedWithCode(3), "^Out of memory$");
    EXPECT_EXIT(
        {
            allocations_left = 2;
            scan_allocate = fail_after;
            scan_directory();
        },
        ::testing::ExitedWithCode(2), "^Out of memory$");
}

}  // namespace

namespace {

TEST(NameMatch, WildcardsWithoutRegardToCase) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.ktq", "a.ktq", true},        {"*.ktq", "A.KTQ", true},     {"*.ktq", "x.Ktq", true},
        {"*.ktq", ".ktq", true},         {"*.ktq", "ktq", false},      {"*.ktq", "a.ktq.bak", false},
        {"*.ktq", "a.b.ktq", true},      {"*.ktq", "a.kt", false},     {"*.ktq", "", false},
        {"a*.k?q", "abc.KTQ", true},     {"a*.k?q", "abc.kq", false},  {"*a*b", "xxaxxb", true},
        {"*a*b", "xxaxxbc", false},      {"?", "", false},             {"*", "", true},
        {"report.ktq", "REPORT.KTQ", true}, {"report.ktq", "report.ktqx", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_name_matches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

}  // namespace
