// The directory read: which entries' names are kept, by their names and by
// their kinds, as the directory says them or as a link leads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_dir_read.h"
#include "platform/host_file.h"
#include "tests/test_dir.h"

namespace {

// A star may take nothing, so ".ktq" fits "*.ktq", and it may run over an earlier dot, as in
// "a.b.ktq". The pattern must use up the whole name: in "xxaxxb" each star of "*a*b" takes "xx",
// but "xxaxxbc" leaves a "c" over. A question mark needs exactly one character, so "a*.k?q"
// refuses "abc.kq".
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

// The order array says where each name lies in the record, so the names can be relied on to come
// out in name order only after host_kept_sort. They are copied, so the result outlives the
// record's next use.
std::vector<std::string> kept_names(const host_kept_names& kept) {
    std::vector<std::string> out;
    for (int k = 0; k < kept.count; ++k) out.emplace_back(host_kept_name(&kept, kept.order[k]));
    return out;
}

TEST(DirRead, KeepsRegularFilesAndWhatIsWanted) {
    temp_dir d;
    write_ktq_text(d.file("file.ktq"), "x");
    write_ktq_text(d.file(".hidden.ktq"), "x");
    write_ktq_text(d.file("other.txt"), "x");
    ASSERT_EQ(mkdir(d.file("dir.ktq").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(d.file("fifo.ktq").c_str(), 0644), 0);
    ASSERT_EQ(symlink("file.ktq", d.file("link.ktq").c_str()), 0);
    // Nothing named gone.ktq is made, so this link leads nowhere; like the FIFO, it is in no
    // case's expected list.
    ASSERT_EQ(symlink("gone.ktq", d.file("dangling.ktq").c_str()), 0);
    ASSERT_EQ(symlink("dir.ktq", d.file("to_dir.ktq").c_str()), 0);
    const struct {
        const char* what;
        host_names_wanted wanted;
        std::vector<std::string> kept;
    } cases[] = {
        {"files, and links to them", {false, false}, {"file.ktq", "link.ktq"}},
        {"and hidden ones", {true, false}, {".hidden.ktq", "file.ktq", "link.ktq"}},
        {"and directories, and links to them", {false, true}, {"dir.ktq", "file.ktq", "link.ktq", "to_dir.ktq"}},
    };
    // One record and one descriptor serve all the cases. The last case wants no hidden names just
    // after one that did, so a name left over from the read before would show.
    auto kept = std::make_unique<host_kept_names>();
    const int dir = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (const auto& c : cases) {
        ASSERT_EQ(host_read_names(kept.get(), dir, "*.ktq", c.wanted), 0) << c.what;
        host_kept_sort(kept.get());
        EXPECT_EQ(kept_names(*kept), c.kept) << c.what;
    }
    // The caller's descriptor is left open and where it was.
    EXPECT_EQ(fcntl(dir, F_GETFD), FD_CLOEXEC);
    close(dir);
}

TEST(DirRead, ADirectoryThatCannotBeReadSaysWhy) {
    temp_dir d;
    auto kept = std::make_unique<host_kept_names>();
    const int dir = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    write_ktq_text(d.file("a.ktq"), "x");
    // This read has to succeed first: the count of 0 after the failed one then shows that the old
    // name was dropped.
    ASSERT_EQ(host_read_names(kept.get(), dir, "*.ktq", {false, false}), 0);
    ASSERT_EQ(kept->count, 1);
    // rmdir takes only an empty directory. The open descriptor outlives the removal, and on Linux
    // reading entries through it then gives ENOENT.
    ASSERT_EQ(unlink(d.file("a.ktq").c_str()), 0);
    ASSERT_EQ(rmdir(d.path.c_str()), 0);
    EXPECT_EQ(host_read_names(kept.get(), dir, "*.ktq", {false, false}), ENOENT);
    EXPECT_EQ(kept->count, 0);
    close(dir);
    ASSERT_EQ(mkdir(d.path.c_str(), 0700), 0);  // for the folder's own removal
}

}  // namespace
