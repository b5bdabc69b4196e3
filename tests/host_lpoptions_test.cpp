// The lpoptions reader: what it takes from a file's lines, and what it
// makes of a path that is not a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_lpoptions.h"
#include "tests/test_dir.h"

namespace {

std::string options_text(const std::string& file, const char* name, const char* instance) {
    cups_option_t* options = nullptr;
    const int n = lpo_options(file, name, instance, 0, &options);
    std::string all;
    for (int i = 0; i < n; ++i) all += std::string(options[i].name) + "=" + options[i].value + " ";
    cupsFreeOptions(n, options);
    return all;
}

TEST(Lpoptions, TakesTheLinesOfTheDestinationAndItsDefault) {
    const std::string file =
        "Dest office lpi=8 cpi=12\n"
        "Dest office/wide landscape media=A5\r\n"
        "dest officejet raw\n"
        "Default home sides=two-sided-long-edge\n"
        "# a comment\n"
        "Dest\n"
        "Dest office\n"
        "DEFAULT office/wide\n"
        "  Dest office lpi=6\n"
        "#Dest office cpi=15";
    const struct {
        const char* what;
        const char* name;
        const char* instance;
        std::string options;
    } cases[] = {
        {"its lines, later ones over earlier, a comment not", "office", nullptr, "cpi=12 lpi=6 "},
        {"an instance has its own line", "office", "wide", "landscape=true media=A5 "},
        {"a name that only begins the same", "officejet", nullptr, "raw=true "},
        {"a Default line also holds options", "home", nullptr, "sides=two-sided-long-edge "},
        {"a destination with no line", "nowhere", nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(options_text(file, c.name, c.instance), c.options) << c.what;

    EXPECT_EQ(lpo_default(file), "home");
    EXPECT_EQ(lpo_default("Dest a x=1\nDefault b/i\nDefault c\n"), "b/i");
    EXPECT_EQ(lpo_default("Dest a x=1\n"), "");
    EXPECT_EQ(lpo_default(""), "");
}

TEST(Lpoptions, OnlyARegularFileIsRead) {
    temp_dir dir;
    std::ofstream(dir.file("regular")) << "Dest a lpi=8\n";
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        const char* what;
        std::string path;
        std::string text;
    } cases[] = {
        {"a regular file", dir.file("regular"), "Dest a lpi=8\n"},
        {"a FIFO nobody writes to", dir.file("fifo"), ""},
        {"a directory", dir.file("folder"), ""},
        {"a device", "/dev/zero", ""},
        {"nothing there", dir.file("absent"), ""},
    };
    for (const auto& c : cases) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(lpo_read(c.path.c_str()), c.text) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << c.what;
    }
}

}  // namespace
