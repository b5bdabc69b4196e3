// The directory scan: every KTQ file of the current directory, with its
// size, last change and description, in the table both listers read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/find_file.h"
#include "text/date_time.h"

inline constexpr int16_t entry_table_size = 200;
inline constexpr int desc_size = 40;          // 39 characters and the NUL
inline constexpr int64_t desc_offset = 56;    // where a KTQ file keeps its description
// What a found name loses in the list: the dot and the three letters of
// its extension.
inline constexpr int scan_extension_cut = 4;
inline constexpr int name_field_size = find_name_size - scan_extension_cut;  // the name less ".ktq"
// The list's date text: style 4 of format_date_time, "m/d/y - hh:mm:ss ",
// less its last four characters, ":ss ", as the list never shows seconds.
inline constexpr int16_t scan_date_style = 4;
inline constexpr int scan_seconds_cut = 4;
static_assert(find_most == entry_table_size, "the search keeps the names the table lists");

struct file_entry {
    char name[name_field_size];
    int64_t size;
    ::date_time date_time;
    char desc[desc_size];
    file_entry* next;
};

// Slot k holds the k-th file found; written only by the scan.
extern file_entry* entry_table[entry_table_size];
// Set while the next search is a find first.
extern const char* search_pattern;
inline constexpr const char* ktq_pattern = "*.ktq";

// Where the records come from; zeroed memory, as calloc gives it.
extern void* (*scan_allocate)(std::size_t count, std::size_t size);

// The scan's answer when the directory cannot be read at all.
inline constexpr int16_t scan_unreadable = -1;

// Ends the run when memory cannot be had, anywhere: "Out of memory" with
// status 3 while no entry has been taken, 2 afterwards.
[[noreturn]] void scan_out_of_memory();

// Gives the number of entries taken, 0 to 200, or scan_unreadable. Ends
// the process when a record cannot be had or a file found cannot be opened.
// dir, added: the directory to list, open (host_current_directory for the
// current one), as the run is given it; every file is opened relative to it.
int16_t scan_directory(int dir);

// One step of the scan: the next file of the search (a find first while
// pattern is set), its name as found in found_name (the search's own,
// until the next find first), its size and stamp into entry, and its description, read from
// the bytes the search read of it at byte 56. Gives the search's result.
// With a file found, described tells whether its bytes could be read; a
// file that would not open or be read leaves entry's description as it was.
int16_t scan_find_entry(int dir, const char* pattern, const char** found_name, file_entry* entry, bool* described);

// Reads the description of an open file from its byte 56: up to its NUL,
// at most 39 characters; bytes past the end read as 0xFF.
void read_description(const char* bytes, std::size_t available, char* desc);
