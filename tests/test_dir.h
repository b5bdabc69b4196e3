// Small KTQ directories built by the tests themselves.
#pragma once
#include <ctime>
#include <string>

struct temp_dir {
    std::string path;
    std::string previous;  // the working directory before entering
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    void enter();  // makes it the current directory until destroyed
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Writes a KTQ file: 56 header bytes, then the description bytes as given
// (a NUL is not added), padded with zeros up to total_size when that is
// larger.
void write_ktq(const std::string& path, const std::string& desc_bytes, std::size_t total_size = 0);
// Writes a KTQ file whose description is text followed by its NUL.
void write_ktq_text(const std::string& path, const std::string& text);
// n files e001.ktq ..., each described by its own number: "desc 1" ...
void make_numbered_files(const temp_dir& d, int n);
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second);

// Drops to the unprivileged user "nobody" when running as root, so that
// permission bits stop an open as they stop any user's; used in a child.
void become_unprivileged();
