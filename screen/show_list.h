// The list on standard output, a screenful at a time.
#pragma once

inline constexpr int screen_lines = 23;

void show_list(const char* dir_text);

// The end of the list: what is still buffered handed over, and a list
// that did not reach its file or device reported as no success.
void show_list_end();

