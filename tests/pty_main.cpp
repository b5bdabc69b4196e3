// The main of every test program whose tests drive a pseudo-terminal.
// Where the system gives none (a package builder without devpts, say),
// each of its tests is skipped with the reason instead of failing.
#include <gtest/gtest.h>

#include <string>

#include "tests/own_terminal.h"

namespace {

// Skips each test as it starts: one that is skipped before its fixture is
// made never runs its body.
struct skip_every_test : ::testing::EmptyTestEventListener {
    std::string reason;
    explicit skip_every_test(std::string why) : reason(std::move(why)) {}
    void OnTestStart(const ::testing::TestInfo&) override { GTEST_SKIP() << reason; }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string why = no_pseudo_terminal_reason();
    if (!why.empty()) ::testing::UnitTest::GetInstance()->listeners().Append(new skip_every_test(why));
    return RUN_ALL_TESTS();
}
