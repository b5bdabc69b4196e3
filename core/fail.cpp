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

// A terminal gets the message as the text rule shows it. Its rooms (40
// KiB) are in a frame of their own, so that a message to a file or a
// pipe, the usual case, does not grow the stack a page at a time to hold
// them.
__attribute__((noinline, format(printf, 1, 0))) void tell_terminal(const char* format, std::va_list args) {
    char message[message_room];
    std::vsnprintf(message, sizeof message, format, args);
    // A name or the directory in the message is the system's text.
    char shown[text_shown_room(message_room)];
    text_show(message, text_origin::system, text_locale_charset(), shown, sizeof shown);
    std::fprintf(stderr, "%s\n", shown);
}

__attribute__((format(printf, 1, 0))) void vtell(const char* format, std::va_list args) {
    if (host_is_terminal(stderr)) {
        tell_terminal(format, args);
    } else {
        // A file or a pipe gets the exact text, however long.
        std::vfprintf(stderr, format, args);
    }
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
