// A directory named on the command line is listed as the programs list
// the current directory there: "ktqlist DIR" gives what "cd DIR &&
// ktqlist" gives, byte for byte, status and messages included; one that
// cannot be opened is named as given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

struct program {
    const char* name;
    std::string path;
};
const program programs[] = {
    {"ktqlist", program_under_test("KTQLIST", KTQLIST_PATH)},
    {"ktqprint", program_under_test("KTQPRINT", KTQPRINT_PATH)},
};

// A tree of directories to name: files in some, none in one, 250 in one,
// a symbolic link, a plain file, spaces and UTF-8 in a name.
struct tree {
    temp_dir base;
    temp_dir home;
    tree() {
        chmod(base.path.c_str(), 0755);
        for (const char* d : {"sub", "sub/deeper", "with space", "with space/Grüße ñ", "empty", "many", "locked"}) {
            mkdir(base.file(d).c_str(), 0755);
        }
        write_ktq_text(base.file("sub/one.ktq"), "the first");
        write_ktq_text(base.file("sub/TWO.KTQ"), "the second");
        write_ktq_text(base.file("sub/deeper/three.ktq"), "the third");
        write_ktq_text(base.file("with space/Grüße ñ/brief.ktq"), "ein Brief");
        write_ktq_text(base.file("top.ktq"), "at the top");
        for (int k = 1; k <= 250; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "many/e%03d.ktq", k);
            write_ktq_text(base.file(name), "desc " + std::to_string(k));
        }
        EXPECT_EQ(symlink("with space/Grüße ñ", base.file("link").c_str()), 0);
        write_ktq_text(base.file("locked/hidden.ktq"), "not to be read");
        chmod(base.file("locked").c_str(), 0311);
    }
    // Readable again, so that whoever runs the tests can remove it.
    ~tree() { chmod(base.file("locked").c_str(), 0755); }
    tree(const tree&) = delete;
    tree& operator=(const tree&) = delete;
};

struct run_options {
    std::string cwd;
    std::vector<std::string> args;
    bool unprivileged = false;
};

// ktqlist writes to a file, so that no pause waits; ktqprint has no
// scheduler to reach, so a list ends with "Problem opening printer".
program_run run(const tree& t, const program& p, const run_options& r) {
    std::vector<std::string> argv = {p.path};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    program_options o;
    o.cwd = r.cwd;
    o.extra_env = {"CUPS_SERVER=/nonexistent/cups.sock", "HOME=" + t.home.path};
    o.unprivileged = r.unprivileged;
    const std::string out = t.home.file(std::string(p.name) + ".out");
    o.stdout_path = out;
    program_run result = run_program(argv, o);
    result.out = read_file(out);
    return result;
}

TEST(DirOperand, IsListedAsTheCurrentDirectoryThere) {
    tree t;
    const std::string& b = t.base.path;
    const struct {
        const char* what;
        std::string cwd;  // where the program is started
        std::string dir;  // the operand
        std::string there;  // where "cd DIR" would have gone
    } cases[] = {
        {"relative", b, "sub", b + "/sub"},
        {"relative, with a slash at the end", b, "sub/", b + "/sub"},
        {"relative, two deep", b, "sub/deeper", b + "/sub/deeper"},
        {"absolute", "/", b + "/sub", b + "/sub"},
        {"spaces and UTF-8", b, "with space/Grüße ñ", b + "/with space/Grüße ñ"},
        {"a symbolic link", b, "link", b + "/link"},
        {"the current directory", b + "/sub", ".", b + "/sub"},
        {"the parent", b + "/sub/deeper", "..", b + "/sub"},
        {"no KTQ file", b, "empty", b + "/empty"},
        {"250 files", b, "many", b + "/many"},
        {"after the end of options", b, "--", b},
    };
    for (const program& p : programs) {
        for (const auto& c : cases) {
            const std::string where = std::string(p.name) + ", " + c.what;
            std::vector<std::string> args = {c.dir};
            if (c.dir == "--") args = {"--", b};
            const program_run named = run(t, p, {c.cwd, args});
            const program_run there = run(t, p, {c.there, {}});
            ASSERT_NE(there.exit_status, -1) << where;
            EXPECT_EQ(named.exit_status, there.exit_status) << where;
            EXPECT_EQ(named.out, there.out) << where;
            EXPECT_EQ(named.err, there.err) << where;
        }
    }
    // What the comparison stands on: ktqlist named the directory by its
    // path with the link resolved, and listed all 250 there, as the
    // current directory's listing does.
    const program_run linked = run(t, programs[0], {b, {"link"}});
    EXPECT_EQ(linked.out.rfind("\rList of *.KTQ files in " + b + "/with space/Grüße ñ\n", 0), 0U) << linked.out;
    EXPECT_NE(linked.out.find("brief "), std::string::npos) << linked.out;
    const program_run many = run(t, programs[0], {b, {"many"}});
    EXPECT_NE(many.out.find("200 *.KTQ files found in " + b + "/many"), std::string::npos) << many.out;
    const program_run empty = run(t, programs[1], {b, {"empty"}});
    EXPECT_EQ(empty.err, "No *.KTQ files in " + b + "/empty");
    const program_run printed = run(t, programs[1], {b, {"sub"}});
    EXPECT_EQ(printed.exit_status, 7);
}

// A directory that cannot be opened or is none: the directory message
// naming it as given, status 5, nothing listed and no printer looked for.
TEST(DirOperand, ThatCannotBeOpenedIsNamedAsGiven) {
    tree t;
    const struct {
        const char* what;
        std::string dir;
        bool unprivileged;
    } cases[] = {
        {"missing", "missing", false},
        {"missing, absolute", t.base.path + "/nowhere/at all", false},
        {"a file", "top.ktq", false},
        {"a file, with a slash", "top.ktq/", false},
        {"the empty name", "", false},
        {"a link that leads nowhere", "gone", false},
        {"not readable by the user", "locked", true},
    };
    ASSERT_EQ(symlink("nowhere", t.base.file("gone").c_str()), 0);
    for (const program& p : programs) {
        for (const auto& c : cases) {
            const std::string where = std::string(p.name) + ", " + c.what;
            if (c.unprivileged && geteuid() != 0) continue;  // root alone can make a user that is refused
            const program_run r = run(t, p, {t.base.path, {c.dir}, c.unprivileged});
            EXPECT_EQ(r.exit_status, 5) << where;
            EXPECT_EQ(r.out, "") << where;
            EXPECT_EQ(r.err, "Problem reading directory " + c.dir) << where;
        }
    }
}

// A program run from the shell: "bash -c script" in cwd (bash, which
// goes into a directory deeper than PATH_MAX where dash does not), the program and
// its arguments as the script's "$0" and "$@" (so they reach it as
// words, never as code), ktqprint with no scheduler to reach.
program_run run_in_shell(const tree& t, const std::string& cwd, const std::string& script,
                         const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"/bin/bash", "-c", script};
    argv.insert(argv.end(), words.begin(), words.end());
    program_options o;
    o.cwd = cwd;
    o.extra_env = {"CUPS_SERVER=/nonexistent/cups.sock", "HOME=" + t.home.path};
    return run_program(argv, o);
}

// A directory whose path is longer than the kernel names (over 4096
// bytes), named relative to a start still within it: the header and the
// message name it as "pwd -P" there does, whole, as the run started there
// names it.
TEST(DirOperand, ADeepDirectoryIsNamedByItsWholePath) {
    tree t;
    // 24 names of 200 bytes, each its own letter, so that a name out of
    // its place shows: 12 to the start, 12 more to the directory.
    const auto names = [](char first) {
        std::string path(200, first);
        for (char c = static_cast<char>(first + 1); c < first + 12; ++c) path += "/" + std::string(200, c);
        return path;
    };
    const std::string top = names('a');
    const std::string half = names('m');
    const std::string start = t.base.file(top);
    ASSERT_EQ(run_program({"/bin/mkdir", "-p", top}, {.cwd = t.base.path}).exit_status, 0);
    ASSERT_EQ(run_program({"/bin/mkdir", "-p", half + "/empty"}, {.cwd = start}).exit_status, 0);
    // A KTQ file there: 56 bytes, then "x" and its NUL.
    const program_run made = run_in_shell(t, start, "cd \"$0\" && printf '%056dx\\000' 0 >a.ktq", {half});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const program_run pwd = run_in_shell(t, start, "cd \"$0\" && exec pwd -P", {half});
    ASSERT_EQ(pwd.exit_status, 0) << pwd.err;
    const std::string deep = pwd.out.substr(0, pwd.out.size() - 1);
    ASSERT_GT(deep.size(), 4096U);
    const struct {
        const program& p;
        std::string dir;  // the operand, from the start
        std::string expected_out;
        std::string expected_err;
    } cases[] = {
        {programs[0], half, "\rList of *.KTQ files in " + deep + "\n\r", ""},
        {programs[0], half + "/empty", "", "No *.KTQ files in " + deep + "/empty"},
        {programs[1], half + "/empty", "", "No *.KTQ files in " + deep + "/empty"},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.p.name) + " " + c.dir.substr(half.size());
        const program_run named = run_in_shell(t, start, "exec \"$0\" \"$1\" >\"$2\"", {c.p.path, c.dir, t.home.file("out")});
        const std::string named_out = read_file(t.home.file("out"));
        const program_run there = run_in_shell(t, start, "cd \"$1\" && exec \"$0\" >\"$2\"", {c.p.path, c.dir, t.home.file("out")});
        const std::string there_out = read_file(t.home.file("out"));
        EXPECT_EQ(named.exit_status, 0) << where;
        EXPECT_EQ(named_out.substr(0, c.expected_out.size()), c.expected_out) << where;
        EXPECT_EQ(named.err, c.expected_err) << where;
        EXPECT_EQ(there.exit_status, named.exit_status) << where;
        EXPECT_EQ(there_out, named_out) << where;
        EXPECT_EQ(there.err, named.err) << where;
    }
    // Deeper than PATH_MAX, where removing by name needs care: rm works
    // its way down by descriptor.
    EXPECT_EQ(run_program({"/bin/rm", "-rf", top.substr(0, 200)}, {.cwd = t.base.path}).exit_status, 0);
}

// A directory removed while the shell stands in it: named "." or not at
// all, the run names it as one whose path cannot be had, ".", as the
// manual says.
TEST(DirOperand, ARemovedDirectoryIsNamedDot) {
    tree t;
    const std::vector<std::string> operands[] = {{}, {"."}, {"./"}};
    for (const program& p : programs) {
        for (const auto& operand : operands) {
            const std::string where = std::string(p.name) + (operand.empty() ? "" : " " + operand[0]);
            mkdir(t.base.file("gone").c_str(), 0755);
            std::vector<std::string> words = {p.path};
            words.insert(words.end(), operand.begin(), operand.end());
            const program_run r = run_in_shell(t, t.base.path, "cd gone && rmdir ../gone && exec \"$0\" \"$@\"", words);
            EXPECT_EQ(r.exit_status, 0) << where;
            EXPECT_EQ(r.out, "") << where;
            EXPECT_EQ(r.err, "No *.KTQ files in .") << where;
        }
    }
}

}  // namespace
