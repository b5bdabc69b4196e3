// The printed list: pages of 54 lines, each ended by a form feed.
#pragma once

inline constexpr int print_page_lines = 54;

void print_list(const char* dir_text);
