#include "platform/host_password.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/host_signal.h"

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

// The terminal without echo while the password is typed, its modes put
// back as found.
struct quiet_terminal {
    int fd;
    termios found{};
    bool changed = false;
    explicit quiet_terminal(int f) : fd(f) {
        if (tcgetattr(fd, &found) != 0) return;
        termios quiet = found;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;
        changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    quiet_terminal(const quiet_terminal&) = delete;
    quiet_terminal& operator=(const quiet_terminal&) = delete;
    ~quiet_terminal() {
        if (changed) tcsetattr(fd, TCSANOW, &found);
    }
};

void write_all(int fd, const char* text) {
    for (std::size_t n = std::strlen(text); n > 0;) {
        const ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Reads a line from the terminal into typed; false when none came: the
// end of input, an error, the wait's end or a signal.
bool read_answer(int tty, int wake, char* typed, std::size_t size) {
    std::size_t n = 0;
    for (;;) {
        pollfd fds[] = {{tty, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = poll(fds, wake >= 0 ? 2 : 1, answer_wait_ms);
        if (prompt_signal != 0) return false;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (fds[0].revents & POLLIN) == 0) return false;
        char c = 0;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n' || c == '\r') break;
        if (n + 1 < size) typed[n++] = c;
    }
    typed[n] = '\0';
    return n > 0;
}

const char* ask_password(const char* prompt, http_t* http, const char*, const char*, void* own) {
    if (http == nullptr || http != own) return nullptr;
    // The answer must outlive the call: the print service reads it after.
    static char typed[longest_password + 1];
    std::memset(typed, 0, sizeof typed);
    int noted = 0;
    bool answered = false;
    {
        owned_fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (tty.fd < 0) return nullptr;
        const prompt_signals signals;
        {
            const quiet_terminal quiet(tty.fd);
            write_all(tty.fd, prompt);
            answered = read_answer(tty.fd, signals.wake_read.fd, typed, sizeof typed);
        }
        noted = prompt_signal;
    }
    // The terminal and the handlers are as they were: the signal now takes
    // the course it would have taken.
    if (noted != 0) {
        raise(noted);
        return nullptr;
    }
    return answered ? typed : nullptr;
}

}  // namespace

void host_password_answer_for(http_t* own) { cupsSetPasswordCB2(ask_password, own); }
