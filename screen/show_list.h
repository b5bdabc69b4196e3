// The list on standard output, a screenful at a time.
#pragma once

inline constexpr int screen_lines = 23;

void show_list(const char* dir_text);

// Copies text to out (of out_size bytes), every control byte shown as '?',
// so that a name or description cannot steer the user's terminal.
void defuse_text(const char* text, char* out, int out_size);
