#include "platform/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_signal.h"

namespace {

// Everything here is read by signal handlers.
int mode_fd = -1;
termios found{};  // the modes as found: what the end puts back
termios keys{};   // the modes set for reading keys
volatile sig_atomic_t modes_set = 0;
volatile sig_atomic_t returns = 0;

// Whether the terminal still has the modes set here; the line speed is
// the driver's and is not compared.
bool ours(const termios& now) {
    return now.c_iflag == keys.c_iflag && now.c_oflag == keys.c_oflag && now.c_lflag == keys.c_lflag &&
           std::memcmp(now.c_cc, keys.c_cc, sizeof now.c_cc) == 0;
}

void restore() {
    if (modes_set == 0) return;
    modes_set = 0;
    termios now{};
    if (tcgetattr(mode_fd, &now) == 0 && ours(now)) tcsetattr(mode_fd, TCSANOW, &found);
}

// Marked first: a signal that comes while the modes change must find them
// to restore, and finds the terminal unchanged when the change had not
// happened yet.
void set_keys() {
    modes_set = 1;
    tcsetattr(mode_fd, TCSANOW, &keys);
}

void on_ending_signal(int sig) {
    restore();
    host_end_by_signal(sig);
}

void on_stop(int) {
    const int saved_errno = errno;
    const bool had_keys = modes_set != 0;
    restore();
    host_raise_default(SIGTSTP);
    // Back in the foreground. The modes to put back at the end are those
    // the shell gives back now, unless it gave back the keys' own. The
    // handler runs on with its own signal held, as it was entered.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    host_catch_signal(SIGTSTP, on_stop);
    if (had_keys) {
        termios now{};
        if (tcgetattr(mode_fd, &now) == 0 && !ours(now)) found = now;
        set_keys();
        returns = returns + 1;
    }
    errno = saved_errno;
}

void at_exit_restore() { restore(); }

}  // namespace

bool host_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

host_window host_window_size(std::FILE* stream) {
    winsize ws{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &ws) != 0) return {};
    return {ws.ws_row, ws.ws_col};
}

const char* host_terminal_type() { return std::getenv("TERM"); }

int host_open_controlling_terminal() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fd > STDERR_FILENO) return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return high;
}

bool host_set_key_modes(int fd, const termios& key_modes) {
    if (mode_fd >= 0) return false;  // once a run
    if (tcgetattr(fd, &found) != 0) return false;
    // Without a way back at the end, the terminal is better left as found.
    if (std::atexit(at_exit_restore) != 0) return false;
    mode_fd = fd;
    keys = key_modes;
    for (int sig : host_ending_signals) {
        if (sig != SIGINT) host_catch_signal(sig, on_ending_signal);
    }
    host_catch_signal(SIGTSTP, on_stop);
    // What the driver made of the modes is what the end compares with;
    // no handler looks at them half copied.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    set_keys();
    termios now{};
    if (tcgetattr(fd, &now) == 0) keys = now;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void host_restore_modes() { restore(); }

unsigned host_terminal_returns() { return static_cast<unsigned>(returns); }
