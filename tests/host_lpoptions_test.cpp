// The lpoptions reader: what it takes from a file's lines, and what it
// makes of a path that is not a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_lpoptions.h"
#include "tests/test_dir.h"

namespace {

// Starts from no options (a count of 0 and a null array) and joins what is found as "name=value ",
// in the array's order. CUPS keeps that array sorted by name, so "lpi=8 cpi=12" in the file comes
// back as "cpi=12 lpi=8 ". The text is built before cupsFreeOptions, which releases the strings.
std::string options_text(const std::string& file, const char* name, const char* instance) {
    cups_option_t* options = nullptr;
    const int n = lpo_options(file, name, instance, 0, &options);
    std::string all;
    for (int i = 0; i < n; ++i) all += std::string(options[i].name) + "=" + options[i].value + " ";
    cupsFreeOptions(n, options);
    return all;
}

TEST(Lpoptions, TakesTheLinesOfTheDestinationAndItsDefault) {
    // The first line that names a destination decides: the bare "Dest office" and the indented one
    // with lpi=6 come later and change nothing. The carriage return after media=A5 must not become
    // part of the value, a keyword may be in any case, and an option without a value, such as raw,
    // reads as "true". The last line has no newline.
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
        {"its first line, as lp takes it; a comment not", "office", nullptr, "cpi=12 lpi=8 "},
        {"an instance has its own line", "office", "wide", "landscape=true media=A5 "},
        {"a name that only begins the same", "officejet", nullptr, "raw=true "},
        {"an instance's line is not the queue's", "home", "wide", ""},
        {"a Default line also holds options", "home", nullptr, "sides=two-sided-long-edge "},
        {"a destination with no line", "nowhere", nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(options_text(file, c.name, c.instance), c.options) << c.what;

    // The first Default line wins over later ones, so the text above gives "home" and not
    // "office/wide". An instance stays in the name, as "b/i", and the name stays empty when there
    // is no such line.
    const struct {
        std::string text;
        bool found;
        std::string named;
    } defaults[] = {
        {file, true, "home"},
        {"Dest a x=1\nDefault b/i\nDefault c\n", true, "b/i"},
        {"Dest a x=1\n", false, ""},
        {"", false, ""},
    };
    for (const auto& d : defaults) {
        std::string named;
        EXPECT_EQ(lpo_default(d.text, &named), d.found) << d.text;
        EXPECT_EQ(named, d.named) << d.text;
    }
}

// Queue names and instances are matched whatever their case, as the
// scheduler matches them.
TEST(Lpoptions, NamesMatchWhateverTheirCase) {
    // The keyword varies in case along with the names. The line for pdfx guards against matching
    // by the beginning of a name only.
    const std::string file =
        "Dest PDF media=A5\n"
        "DEST Pdf/Wide landscape\n"
        "Dest pdfx cpi=12\n";
    const struct {
        const char* what;
        const char* name;
        const char* instance;
        std::string options;
    } cases[] = {
        {"upper case in the file", "pdf", nullptr, "media=A5 "},
        {"upper case asked", "PDF", nullptr, "media=A5 "},
        {"an instance in another case", "pdf", "wide", "landscape=true "},
        {"the queue's line is not the instance's", "pdf", "narrow", ""},
        {"a longer name is another queue", "pdfx", nullptr, "cpi=12 "},
    };
    for (const auto& c : cases) EXPECT_EQ(options_text(file, c.name, c.instance), c.options) << c.what;
}

// The lines a file gives, read a line at a time.
std::string lines_of(const std::string& path, int* error) {
    // The bar after each line shows where lines end: an empty line is a bar alone, and a line cut
    // in two gets a bar at the cut.
    std::string all;
    *error = lpo_read_lines(
        path.c_str(),
        [](const std::string& line, void* data) {
            *static_cast<std::string*>(data) += line + "|";
            return true;
        },
        &all);
    return all;
}

// A file of any size is read whole, a line at a time; a line longer than
// the print library reads is cut where it cuts it, its rest read as lines
// of their own, so that a Dest line keeps its options up to the cut.
TEST(Lpoptions, FilesOfAnySizeAndLinesOfAnyLength) {
    temp_dir dir;
    // "Dest raw big=" is 13 bytes, so the value that fits on the line has lpo_line_most - 13 of
    // the 40,000 x's. The cpi=12 after them falls into a later piece, which does not begin with
    // Dest, and is lost. The second Dest raw line is not used either, as the first has already
    // named the queue.
    const std::string cut(lpo_line_most - std::string("Dest raw big=").size(), 'x');
    const struct {
        const char* what;
        std::string text;
        const char* name;
        std::string default_named;
        std::string options;
    } cases[] = {
        {"1.2 MB after the Default line", "Default raw cpi=12\n" + std::string(1200000, '#') + "\nDest raw lpi=8\n",
         "raw", "raw", "cpi=12 "},
        {"a 40,000-byte option, cut as lp cuts it",
         "Dest raw big=" + std::string(40000, 'x') + " cpi=12\nDest raw lpi=8\n", "raw", "", "big=" + cut + " "},
        {"a Default after 1.2 MB of other lines", std::string(1200000, '\n') + "Dest pdf cpi=11\nDefault pdf\n", "pdf",
         "pdf", "cpi=11 "},
        {"the first line that names it, a Default one too", "Dest other a=1\nDefault raw\nDest raw b=2\n", "raw",
         "raw", ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("lpoptions");
        // Each case overwrites the same file. The unnamed stream is closed at the end of this
        // statement, so the text is on file before it is read back.
        std::ofstream(path, std::ios::binary) << c.text;
        std::string named;
        // The result is an error number, not whether a default was found: the case without a
        // Default line also gives 0 and leaves the name empty.
        EXPECT_EQ(lpo_file_default(path.c_str(), &named), 0) << c.what;
        EXPECT_EQ(named, c.default_named) << c.what;
        int count = 0;
        cups_option_t* options = nullptr;
        EXPECT_EQ(lpo_file_options(path.c_str(), c.name, nullptr, &count, &options), 0) << c.what;
        std::string all;
        for (int i = 0; i < count; ++i) all += std::string(options[i].name) + "=" + options[i].value + " ";
        cupsFreeOptions(count, options);
        EXPECT_EQ(all, c.options) << c.what;
    }
    // The cut falls after lpo_line_most bytes, and the rest is a line.
    std::ofstream(dir.file("long"), std::ios::binary) << std::string(lpo_line_most + 5, 'a') << "\nb";
    // Starts at a value no successful read gives, so the 0 expected below must have been set by
    // the call.
    int error = -1;
    // The five bytes past the cut make a line of their own, and the final "b" counts as a line
    // though no newline ends it.
    EXPECT_EQ(lines_of(dir.file("long"), &error), std::string(lpo_line_most, 'a') + "|aaaaa|b|");
    EXPECT_EQ(error, 0);
}

// What cannot be read is told, with its reason; what is not there is no
// error.
TEST(Lpoptions, WhatCannotBeReadIsTold) {
    temp_dir dir;
    // /proc/self/mem passes for a regular file and opens, but reading it at offset 0 fails with
    // EIO, as nothing is mapped at that address. The other two paths fail earlier, at the lookup,
    // with ENOENT and ENOTDIR; both mean there is no such file, and count as no error.
    const struct {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"an error while reading", "/proc/self/mem", EIO},
        {"nothing there", dir.file("absent"), 0},
        {"a directory on the way that is not one", "/dev/null/lpoptions", 0},
    };
    for (const auto& c : cases) {
        int error = -1;
        lines_of(c.path, &error);
        EXPECT_EQ(error, c.error) << c.what;
        std::string named;
        // The search for a default must hand on the same error as the plain line reader, so that
        // an unreadable file is not taken for one without a default.
        EXPECT_EQ(lpo_file_default(c.path.c_str(), &named), c.error) << c.what;
    }
}

TEST(Lpoptions, OnlyARegularFileIsRead) {
    temp_dir dir;
    std::ofstream(dir.file("regular")) << "Dest a lpi=8\n";
    // Past a 32-bit time_t's end, where a 32-bit status of it fails.
    std::ofstream(dir.file("late")) << "Dest a lpi=8\n";
    set_mtime(dir.file("late"), 2040, 5, 1, 12, 0, 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        const char* what;
        std::string path;
        std::string text;
    } cases[] = {
        {"a regular file", dir.file("regular"), "Dest a lpi=8|"},
        {"a regular file changed in 2040", dir.file("late"), "Dest a lpi=8|"},
        {"a FIFO nobody writes to", dir.file("fifo"), ""},
        {"a directory", dir.file("folder"), ""},
        {"a device", "/dev/zero", ""},
        {"nothing there", dir.file("absent"), ""},
    };
    for (const auto& c : cases) {
        const auto before = std::chrono::steady_clock::now();
        int error = -1;
        EXPECT_EQ(lines_of(c.path, &error), c.text) << c.what;
        EXPECT_EQ(error, 0) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << c.what;
    }
}

}  // namespace
