// The three texts of the list, written by both listers.
#pragma once
#include <cinttypes>

inline constexpr const char* list_header_format = "\rList of *.KTQ files in %s\n\r";
inline constexpr const char* list_entry_format = "%-8s %5" PRId64 " %16s %-39s\n";
inline constexpr const char* list_summary_format = "%d *.KTQ files found in %s";
