// The list on standard output, a screenful at a time.
#pragma once

inline constexpr int screen_lines = 23;

void show_list(const char* dir_text);

