// Putting the scan's shared table back as a fresh run finds it, and
// filling it by hand for the listers.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scan.h"

inline void reset_entry_table() {
    for (file_entry*& slot : entry_table) {
        std::free(slot);
        slot = nullptr;
    }
    search_pattern = ktq_pattern;
}

// n linked entries named F0001..., sizes 100 + k, 16-character stamps.
inline void fill_entry_table(int n) {
    reset_entry_table();
    for (int k = 0; k < n; ++k) {
        auto* e = static_cast<file_entry*>(std::calloc(1, sizeof(file_entry)));
        std::snprintf(e->name, sizeof e->name, "F%04d", k + 1);
        e->size = 100 + k;
        std::snprintf(e->date_time.text, sizeof e->date_time.text, "%2d/%2d/%2d - %02d:%02d", k % 12 + 1,
                      k % 28 + 1, 91, k % 24, k % 60);
        std::snprintf(e->desc, sizeof e->desc, "entry %d", k + 1);
        entry_table[k] = e;
        if (k > 0) entry_table[k - 1]->next = e;
    }
}
