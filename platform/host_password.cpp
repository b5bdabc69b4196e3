#include "platform/host_password.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/host_signal.h"
#include "platform/host_terminal.h"

namespace {

// How long the prompt waits for the user: one left unanswered counts as no
// password, as does an empty line.
constexpr int answer_wait_ms = 120000;
constexpr std::size_t longest_password = 255;

// The faults of the program's own: they are left to their own handling,
// whatever the prompt. Every other signal that ends a run comes from
// outside and ends the prompt first.
constexpr int program_faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

bool ends_prompt(int sig) {
    if (!host_signal_ends_catchable(sig)) return false;
    for (const int fault : program_faults) {
        if (fault == sig) return false;
    }
    return true;
}

// What the prompt's handler notes: the signal, and the pipe that wakes
// the wait on the terminal.
host_signal_flag prompt_signal = 0;
volatile sig_atomic_t wake_fd = -1;

void note_prompt_signal(int sig) {
    prompt_signal = sig;
    const int fd = wake_fd;
    const char woken = 1;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, &woken, 1);
    }
}

struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int f) : fd(f) {}
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() {
        if (fd >= 0) close(fd);
    }
};

// The signals that end the prompt, caught for as long as it waits and
// then handled as before.
struct prompt_signals {
    owned_fd wake_read;
    owned_fd wake_write;
    host_signal_saved saved[NSIG] = {};
    bool caught[NSIG] = {};

    prompt_signals() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wake_read.fd = fds[0];
            wake_write.fd = fds[1];
        }
        prompt_signal = 0;
        wake_fd = wake_write.fd;
        for (int sig = 1; sig <= host_last_signal(); ++sig) {
            if (!ends_prompt(sig)) continue;
            saved[sig] = host_save_signal(sig);
            caught[sig] = host_catch_signal(sig, note_prompt_signal);
        }
    }
    prompt_signals(const prompt_signals&) = delete;
    prompt_signals& operator=(const prompt_signals&) = delete;
    ~prompt_signals() {
        for (int sig = 1; sig <= host_last_signal(); ++sig) {
            if (caught[sig]) host_restore_signal(saved[sig]);
        }
        wake_fd = -1;
    }
};

// The password typed without echo, a line at a time; a line end still
// shows, so that what follows starts a line of its own. What was typed
// before the prompt (and shown) is no part of the answer.
constexpr host_mode_change quiet_line{
    .lflag_off = ECHO | ECHOE | ECHOK,
    .lflag_on = ECHONL,
    .vmin = 1,
    .vtime = 0,
    .drop_typed_ahead = true,
};

// The terminal's modes in the hands of their one owner while the prompt
// waits, put back as found when it ends.
struct quiet_terminal {
    bool held = false;
    explicit quiet_terminal(int fd) : held(host_begin_prompt_modes(fd, quiet_line)) {}
    quiet_terminal(const quiet_terminal&) = delete;
    quiet_terminal& operator=(const quiet_terminal&) = delete;
    ~quiet_terminal() {
        if (held) host_end_prompt_modes();
    }
};

void write_all(int fd, const char* text) { host_write_terminal(fd, text, std::strlen(text)); }

// Shows the prompt with the modes held, its line to be ended at a stop;
// in the background the write or the look at the modes stops the job
// until it is in front.
void ask(int tty, const char* prompt) {
    host_hold_key_modes();
    host_terminal_wait_begins(false);
    write_all(tty, prompt);
}

// The signals after which the prompt asks again, held from the look at
// the count to the sleep so that none slips in between.
sigset_t stops_and_continue() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, sig);
    return set;
}

// Reads a line from the terminal into typed; false when none came: the
// end of input, an error, the wait's end or a signal. After a stop, once
// in front again, the modes are set again and the prompt asks again: what
// was typed before counts no more.
bool read_answer(int tty, int wake, const char* prompt, char* typed, std::size_t size) {
    std::size_t n = 0;
    unsigned returns = host_terminal_returns();
    ask(tty, prompt);
    const sigset_t held = stops_and_continue();
    for (;;) {
        sigset_t old;
        sigprocmask(SIG_BLOCK, &held, &old);
        int ready = 0;
        pollfd fds[] = {{tty, POLLIN, 0}, {wake, POLLIN, 0}};
        const bool asked_again = host_terminal_returns() != returns;
        if (!asked_again) {
            const timespec limit{answer_wait_ms / 1000, (answer_wait_ms % 1000) * 1000000L};
            ready = ppoll(fds, wake >= 0 ? 2 : 1, &limit, &old);
        }
        const int poll_errno = errno;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (prompt_signal != 0) return false;
        if (asked_again || host_terminal_returns() != returns) {
            returns = host_terminal_returns();
            explicit_bzero(typed, size);
            n = 0;
            ask(tty, prompt);
            continue;
        }
        if (ready < 0 && poll_errno == EINTR) continue;
        if (ready <= 0 || (fds[0].revents & POLLIN) == 0) return false;
        char c = 0;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        if (host_terminal_returns() != returns) continue;  // typed before the prompt was asked again
        if (c == '\n' || c == '\r') break;
        if (n + 1 < size) typed[n++] = c;
    }
    typed[n] = '\0';
    return n > 0;
}

// The answer must outlive the call: the print service reads it after. It
// is cleared when the next is asked and once the connection is done.
char typed[longest_password + 1];

const char* ask_password(const char* prompt, http_t* http, const char*, const char*, void* own) {
    if (http == nullptr || http != own) return nullptr;
    explicit_bzero(typed, sizeof typed);
    int noted = 0;
    bool answered = false;
    {
        // Unblocked, so that a stop or a continue never leaves a read waiting.
        owned_fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (tty.fd < 0) return nullptr;
        const prompt_signals signals;
        {
            // A password is never asked where it would show as it is typed.
            const quiet_terminal quiet(tty.fd);
            answered = quiet.held && read_answer(tty.fd, signals.wake_read.fd, prompt, typed, sizeof typed);
        }
        noted = prompt_signal;
    }
    // The terminal and the handlers are as they were: the signal now takes
    // the course it would have taken.
    if (noted != 0) {
        explicit_bzero(typed, sizeof typed);
        raise(noted);
        return nullptr;
    }
    if (!answered) explicit_bzero(typed, sizeof typed);
    return answered ? typed : nullptr;
}

}  // namespace

void host_password_answer_for(http_t* own) {
    explicit_bzero(typed, sizeof typed);  // the last connection's answer is used up
    cupsSetPasswordCB2(ask_password, own);
}
