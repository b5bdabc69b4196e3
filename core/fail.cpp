#include "core/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host_terminal.h"
#include "text/shown_text.h"

namespace {

// Room for any message: a path the system takes, a name and the words.
// On the stack, so that "Out of memory" needs no memory.
constexpr std::size_t message_room = 8192;

__attribute__((format(printf, 1, 0))) void vtell(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    char message[message_room];
    const int n = std::vsnprintf(message, sizeof message, format, args);
    if (!host_is_terminal(stderr)) {
        // A file or a pipe gets the exact text, however long.
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof message) {
            std::fputs(message, stderr);
        } else {
            std::vfprintf(stderr, format, again);
        }
        va_end(again);
        return;
    }
    va_end(again);
    // A name or the directory in the message is the system's text.
    char shown[text_shown_room(message_room)];
    text_show(message, text_origin::system, text_locale_charset(), shown, sizeof shown);
    std::fprintf(stderr, "%s\n", shown);
}

}  // namespace

void tell(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell(format, args);
    va_end(args);
}

void fail(exit_status status, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell(format, args);
    va_end(args);
    std::exit(status);
}

void fail_usage(const char* program, const char* what) {
    tell("%s: %s", program, what);
    // On a terminal each message ends its line already.
    if (!host_is_terminal(stderr)) std::fputc('\n', stderr);
    fail(exit_usage, "Try '%s --help' for more information.", program);
}
