// The three texts of the list, written by both listers, and their writers,
// which show each text as the place the list goes to shows it.
#pragma once
#include <cinttypes>
#include <cstdio>
#include <string>

#include "text/shown_text.h"

struct file_entry;

inline constexpr const char* list_header_format = "\rList of *.KTQ files in %s\n\r";
// The name and the description are padded to their columns by the field
// widths that list_write_entry works out.
inline constexpr const char* list_entry_format = "%-*s %5" PRId64 " %16s %-*s\n";
inline constexpr const char* list_summary_format = "%d *.KTQ files found in %s";
// The fields' widths: the name and the description are padded to theirs
// on the right, the size (the format's "%5") and the date text (its
// "%16s") on the left.
inline constexpr int list_name_columns = 8;
inline constexpr int list_size_columns = 5;
inline constexpr int list_date_columns = 16;
inline constexpr int list_desc_columns = 39;

// Each maker puts its text into out, in place of what out held, as
// charset shows it (a null charset: the exact bytes), and gives the
// columns the text takes on the line, in which carriage returns and line
// ends take none.
int list_make_header(std::string* out, const char* dir_text, const text_charset* charset);
int list_make_entry(std::string* out, const file_entry* entry, const text_charset* charset);
int list_make_summary(std::string* out, int count, const char* dir_text, const text_charset* charset);

// Each writer sends its text to out as its maker makes it.
void list_write_header(std::FILE* out, const char* dir_text, const text_charset* charset);
void list_write_entry(std::FILE* out, const file_entry* entry, const text_charset* charset);
void list_write_summary(std::FILE* out, int count, const char* dir_text, const text_charset* charset);
