#include "screen/show_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fail.h"
#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_terminal.h"
#include "screen/keyboard.h"

namespace {

constexpr const char* pause_prompt = "Press any key to proceed (Ctrl-Break to abort)";

// Where the list goes and how much of it the window holds between pauses.
struct screen {
    const text_charset* charset = nullptr;  // null: a file or a pipe, exact bytes
    bool pauses = true;                     // false into a pipe: the program reading it pages, if anything
    int room = screen_lines;                // rows for the list above the prompt
    int columns = 0;                        // the window's width; 0 when unknown
    int used = 0;                           // rows written since the last pause
    std::string text;                       // the text being written, its room kept for the next
};

// The rows a line of the given columns takes in a window that wraps it.
int rows_taken(int columns, int width) {
    if (width <= 0 || columns <= width) return 1;
    return (columns + width - 1) / width;
}

// The window as it is now. A window the list was not made for, fewer rows
// than the screen's or narrower than its lines, is counted in the rows it
// shows; an unknown one keeps the screen's lines.
void measure_window(screen* s) {
    s->room = screen_lines;
    s->columns = 0;
    if (s->charset == nullptr) return;
    const host_window w = host_window_size(stdout);
    if (w.rows <= 0 || w.columns <= 0) return;
    s->columns = w.columns;
    const int prompt_rows = rows_taken(static_cast<int>(std::strlen(pause_prompt)), w.columns);
    s->room = std::max(1, std::min(screen_lines, w.rows - prompt_rows));
}

void show_prompt() { std::fputs(pause_prompt, stderr); }

// A list that its file or device does not take ends the run at the
// first write that fails: no pause asks for a key to go on writing
// nowhere.
void end_if_not_taken() {
    if (std::ferror(stdout) != 0) fail(exit_not_delivered, "Problem writing list");
}

void pause(screen* s) {
    // Every line on the screen before the prompt; in a file, every line
    // handed over, so that one that takes nothing is known before a key
    // is asked for.
    std::fflush(stdout);
    end_if_not_taken();
    // Back from a stop, the shell has written its own lines: the prompt
    // goes again on the line where the user now looks.
    kb_wait_any_key(show_prompt);
    std::fputs("\n", stderr);
    measure_window(s);  // a window changed during the pause counts from here
    s->used = 0;
}

// Pauses first when a line of the given columns would push lines of this
// screenful out of the window, and counts it.
void make_room(screen* s, int columns) {
    if (s->charset == nullptr) {
        // Each text a line of the screen, as DOS counted them.
        if (s->used >= s->room) pause(s);
        ++s->used;
    } else {
        if (s->used > 0 && s->used + rows_taken(columns, s->columns) > s->room) pause(s);
        s->used += rows_taken(columns, s->columns);  // in the window as it is after a pause
    }
}

// Makes one text of the list and writes it; into a pipe the list goes
// through whole.
template <typename Maker>
void put(screen* s, Maker make) {
    const int columns = make(&s->text);
    if (s->pauses) make_room(s, columns);
    std::fwrite(s->text.data(), 1, s->text.size(), stdout);
    end_if_not_taken();
}

}  // namespace

void show_list(const char* dir_text) {
    // A terminal gets what the bytes mean, in its charset; a file or a
    // pipe gets them as they are.
    screen s;
    if (host_is_terminal(stdout)) s.charset = text_locale_charset();
    // On DOS a pipe ran its programs one after the other, so the pauses
    // never met the program at the other end. Here both run at once, and
    // the keys belong to that program (a pager): the list goes through
    // without a pause, and the terminal is neither opened nor changed.
    s.pauses = s.charset != nullptr || !host_goes_to_program(stdout);
    measure_window(&s);

    put(&s, [&](std::string* text) { return list_make_header(text, dir_text, s.charset); });
    int16_t index = 0;
    for (;;) {
        const file_entry* entry = entry_table[index];
        put(&s, [&](std::string* text) { return list_make_entry(text, entry, s.charset); });
        // DOS looked for Ctrl-C at every write to the console.
        host_break_at_write();
        ++index;
        if (entry->next == nullptr) break;
    }
    // On a terminal the last line is ended, so that the shell's prompt
    // starts a line of its own.
    put(&s, [&](std::string* text) {
        const int columns = list_make_summary(text, index, dir_text, s.charset);
        if (s.charset != nullptr) text->push_back('\n');
        return columns;
    });
}

void show_list_end() {
    std::fflush(stdout);
    end_if_not_taken();
}
