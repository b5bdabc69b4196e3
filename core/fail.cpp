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

// Whether a message ends its line in a file or a pipe too.
enum class message_end { terminal_only, everywhere };

__attribute__((format(printf, 2, 0))) void vtell(message_end end, const char* format, std::va_list args) {
    if (host_is_terminal(stderr)) {
        tell_terminal(format, args);
    } else {
        // A file or a pipe gets the exact text, however long.
        std::vfprintf(stderr, format, args);
        if (end == message_end::everywhere) std::fputc('\n', stderr);
    }
}

__attribute__((format(printf, 2, 3))) void tell_line(message_end end, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell(end, format, args);
    va_end(args);
}

}  // namespace

void tell(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell(message_end::terminal_only, format, args);
    va_end(args);
}

void fail(exit_status status, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell(message_end::terminal_only, format, args);
    va_end(args);
    std::exit(status);
}

void fail_usage(const char* program, const char* why) {
    if (why != nullptr) tell_line(message_end::everywhere, "%s", why);
    tell_line(message_end::everywhere, "Try '%s --help' for more information.", program);
    std::exit(exit_usage);
}
