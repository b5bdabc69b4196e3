// The bash completion of both programs: directories for the operand, with
// spaces and UTF-8 kept whole, none once it is given, and each program's
// own options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/test_dir.h"

namespace {

using words = std::vector<std::string>;

// Each case is a command line already split into words, the last being the one to complete, so an
// empty last word stands for a cursor after a space. Bash splits at = as well, which is why
// media=A4 is given as three words and must still count as one option value.
TEST(Completion, DirectoriesAndEachProgramsOptions) {
    temp_dir d;
    // The order matters: mkdir makes one level only, so letters has to exist before letters/2026.
    // The name -x looks like an option and can be offered as a directory only after --.
    for (const char* name : {"letters", "old letters", "Grüße", "-x", "letters/2026"}) {
        mkdir(d.file(name).c_str(), 0755);
    }
    // Its name starts with l as letters does, so completing l would give two names if plain files
    // were offered.
    write_ktq_text(d.file("list.ktq"), "a file, no directory");
    const struct {
        const char* what;
        words line;
        words expected;
    } cases[] = {
        {"directories only", {"ktqlist", "l"}, {"letters"}},
        {"a space kept", {"ktqlist", "old"}, {"old letters"}},
        {"UTF-8", {"ktqprint", "Gr"}, {"Grüße"}},
        {"inside one", {"ktqlist", "letters/"}, {"letters/2026"}},
        {"ktqlist's options", {"ktqlist", "-"}, {"--help", "--version"}},
        {"ktqprint's options", {"ktqprint", "-"}, {"-d", "-P", "-n", "-o", "--help", "--version"}},
        {"a long one", {"ktqprint", "--v"}, {"--version"}},
        {"after --, a directory", {"ktqlist", "--", "-"}, {"-x"}},
        {"no value for -n", {"ktqprint", "-n", ""}, {}},
        {"no value for -o", {"ktqprint", "-o", "l"}, {}},
        {"ktqlist has no -d", {"ktqlist", "-d", "l"}, {"letters"}},
        {"after the operand, nothing", {"ktqlist", "letters", ""}, {}},
        {"after the operand, no directory", {"ktqprint", "letters", "l"}, {}},
        {"after the operand, the options still", {"ktqlist", "letters", "--h"}, {"--help"}},
        {"after the operand and --, nothing", {"ktqlist", "letters", "--", ""}, {}},
        {"after -- and the operand, nothing", {"ktqlist", "--", "-x", ""}, {}},
        {"a destination is no operand", {"ktqprint", "-d", "office", "l"}, {"letters"}},
        {"nor a count or a job option", {"ktqprint", "-n", "2", "-o", "media", "=", "A4", "l"}, {"letters"}},
        {"an operand split at =", {"ktqlist", "a", "=", "b", ""}, {}},
        {"a directory named -", {"ktqlist", "-", "l"}, {}},
    };
    for (const auto& c : cases) {
        // The lists are compared in order, and a mismatch is reported under the case's name while
        // the remaining cases still run.
        EXPECT_EQ(bash_completions(KTQ_COMPLETION, c.line, d.path), c.expected) << c.what;
    }
}

}  // namespace
