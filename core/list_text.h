// The three texts of the list, written by both listers, and their writers,
// which show each text as the place the list goes to shows it.
#pragma once
#include <cinttypes>
#include <cstdio>

#include "text/shown_text.h"

struct file_entry;

inline constexpr const char* list_header_format = "\rList of *.KTQ files in %s\n\r";
// The name and the description are padded to their columns by the field
// widths that list_write_entry works out.
inline constexpr const char* list_entry_format = "%-*s %5" PRId64 " %16s %-*s\n";
inline constexpr const char* list_summary_format = "%d *.KTQ files found in %s";
inline constexpr int list_name_columns = 8;
inline constexpr int list_desc_columns = 39;

// Each writer sends its text to out as charset shows it; a null charset
// sends the exact bytes.
void list_write_header(std::FILE* out, const char* dir_text, const text_charset* charset);
void list_write_entry(std::FILE* out, const file_entry* entry, const text_charset* charset);
void list_write_summary(std::FILE* out, int count, const char* dir_text, const text_charset* charset);
