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

}  // namespace
