#include "core/scan.h"

#include <cstdlib>
#include <cstring>

#include "core/fail.h"

file_entry* entry_table[entry_table_size] = {};
const char* search_pattern = ktq_pattern;
void* (*scan_allocate)(std::size_t count, std::size_t size) = std::calloc;

namespace {

constexpr int desc_chars = desc_size - 1;

// Entries the running scan has taken: what a failing allocation reports.
int16_t taken = 0;

file_entry* new_entry() {
    void* block = scan_allocate(1, sizeof(file_entry));
    if (block == nullptr) scan_out_of_memory();
    return static_cast<file_entry*>(block);
}

// str_drop_right's cut of the last n characters, made in place: it takes
// no heap block, so short memory cannot leave the seconds on a date.
void drop_last(char* s, std::size_t n) {
    const std::size_t length = std::strlen(s);
    s[length > n ? length - n : 0] = '\0';
}

}  // namespace

void scan_out_of_memory() { fail(taken == 0 ? exit_no_first_record : exit_no_later_record, "Out of memory"); }

void read_description(const char* bytes, std::size_t available, char* desc) {
    for (int i = 0; i < desc_chars; ++i) {
        // At the end of the file every read gives EOF, whose low byte is 0xFF.
        const char c = static_cast<std::size_t>(i) < available ? bytes[i] : static_cast<char>(0xFF);
        desc[i] = c;
        if (c == '\0') return;
    }
    desc[desc_chars] = '\0';
}

int16_t scan_find_entry(int dir, const char* pattern, const char** found_name, file_entry* entry, bool* described) {
    find_contents contents{desc_offset, desc_chars, 0, nullptr};
    static_assert(desc_chars <= find_contents_most);
    const int16_t result = find_file(dir, pattern, 0, found_name, &entry->date_time, &entry->size, nullptr, &contents);
    *described = false;
    if (result != host_found_ok || contents.got < 0) return result;
    read_description(contents.bytes, static_cast<std::size_t>(contents.got), entry->desc);
    *described = true;
    return result;
}

int16_t scan_directory(int dir) {
    int16_t k = 0;
    taken = 0;
    entry_table[0] = new_entry();

    for (;;) {
        file_entry* entry = entry_table[k];
        bool described = false;
        const char* found_name = nullptr;
        const int16_t result = scan_find_entry(dir, search_pattern, &found_name, entry, &described);
        if (result == host_no_memory) scan_out_of_memory();
        if (result != host_found_ok) {
            // Refused outright, the directory is not simply empty.
            if (result == host_access_denied && k == 0) return scan_unreadable;
            break;
        }
        if (k == 0) search_pattern = nullptr;

        // A file that will not open, or whose bytes cannot be read, has no
        // description to show.
        if (!described) fail(exit_cannot_open, "Problem opening file %s", found_name);

        // The name less its extension, straight from the search.
        const std::size_t length = std::strlen(found_name);
        const std::size_t kept = length > scan_extension_cut ? length - scan_extension_cut : 0;
        std::memcpy(entry->name, found_name, kept);
        entry->name[kept] = '\0';

        format_date_time(&entry->date_time, scan_date_style);
        drop_last(entry->date_time.text, scan_seconds_cut);

        taken = ++k;
        if (k == entry_table_size) break;
        entry_table[k] = new_entry();
        entry_table[k - 1]->next = entry_table[k];
    }
    if (k >= 1) entry_table[k - 1]->next = nullptr;
    return k;
}
