#include "screen/show_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/list_text.h"
#include "core/scan.h"
#include "platform/host_terminal.h"
#include "screen/keyboard.h"

namespace {

constexpr const char* pause_prompt = "Press any key to proceed (Ctrl-Break to abort)";

// Where the list goes and how much of it the window holds between pauses.
struct screen {
    const text_charset* charset = nullptr;  // null: a file or a pipe, exact bytes
    int room = screen_lines;                // rows for the list above the prompt
    int columns = 0;                        // the window's width; 0 when unknown
    int used = 0;                           // rows written since the last pause
};

// One text of the list as it goes out, with the columns it takes on the
// terminal; 0 columns when it does not go to one.
struct list_text {
    std::string bytes;
    int columns = 0;
    bool made = false;
};

// The rows a line of the given columns takes in a window that wraps it.
int rows_taken(int columns, int width) {
    if (width <= 0 || columns <= width) return 1;
    return (columns + width - 1) / width;
}

// The columns of text that is already shown in charset: its line ends and
// carriage returns move the cursor but take no column.
int shown_columns(const std::string& text, const text_charset* charset) {
    int columns = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t ch = 0;
        std::size_t used = charset->decode(text.data() + at, text.size() - at, &ch);
        if (used == 0) {
            used = 1;
            ch = U'?';
        }
        if (ch != U'\r' && ch != U'\n') columns += text_columns(ch);
        at += used;
    }
    return columns;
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

template <typename Writer>
list_text render(const screen& s, Writer write) {
    list_text t;
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* mem = open_memstream(&bytes, &size);
    if (mem == nullptr) return t;
    write(mem);
    std::fclose(mem);
    t.bytes.assign(bytes, size);
    std::free(bytes);
    t.columns = shown_columns(t.bytes, s.charset);
    t.made = true;
    return t;
}

void show_prompt() { std::fputs(pause_prompt, stderr); }

void pause(screen* s) {
    if (s->charset != nullptr) std::fflush(stdout);  // every line on the screen before the prompt
    // Back from a stop, the shell has written its own lines: the prompt
    // goes again on the line where the user now looks.
    kb_wait_any_key(show_prompt);
    std::fputs("\n", stderr);
    measure_window(s);  // a window changed during the pause counts from here
    s->used = 0;
}

// Writes one text of the list, first pausing when it would push lines of
// this screenful out of the window.
template <typename Writer>
void put(screen* s, Writer write) {
    list_text t;
    if (s->charset != nullptr) t = render(*s, write);
    if (!t.made) {
        // Each text a line of the screen, as DOS counted them.
        if (s->used >= s->room) pause(s);
        write(stdout);
        ++s->used;
        return;
    }
    if (s->used > 0 && s->used + rows_taken(t.columns, s->columns) > s->room) pause(s);
    std::fwrite(t.bytes.data(), 1, t.bytes.size(), stdout);
    s->used += rows_taken(t.columns, s->columns);
}

}  // namespace

void show_list(const char* dir_text) {
    // A terminal gets what the bytes mean, in its charset; a file or a
    // pipe gets them as they are.
    screen s;
    if (host_is_terminal(stdout)) s.charset = text_locale_charset();
    measure_window(&s);

    put(&s, [&](std::FILE* out) { list_write_header(out, dir_text, s.charset); });
    int16_t index = 0;
    for (;;) {
        const file_entry* entry = entry_table[index];
        put(&s, [&](std::FILE* out) { list_write_entry(out, entry, s.charset); });
        // DOS looked for Ctrl-C at every write to the console.
        host_break_at_write();
        ++index;
        if (entry->next == nullptr) break;
    }
    // On a terminal the last line is ended, so that the shell's prompt
    // starts a line of its own.
    put(&s, [&](std::FILE* out) {
        list_write_summary(out, index, dir_text, s.charset);
        if (s.charset != nullptr) std::fputc('\n', out);
    });
}
