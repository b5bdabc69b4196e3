#include "platform/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_signal.h"

namespace {

// Everything here is read by signal handlers.
int mode_fd = -1;
host_mode_change change{};
termios found{};  // the modes as found: the fields changed are put back from them
termios keys{};   // the modes as set for reading keys, as the driver took them
volatile sig_atomic_t modes_set = 0;
volatile sig_atomic_t returns = 0;
volatile sig_atomic_t kept_out = 0;  // keys were wanted while the process was in the background
volatile sig_atomic_t continues = 0;  // continued after a stop, whoever stopped it

// Whether the terminal still has the modes set here; the line speed is
// the driver's and is not compared.
bool ours(const termios& now) {
    return now.c_iflag == keys.c_iflag && now.c_oflag == keys.c_oflag && now.c_lflag == keys.c_lflag &&
           std::memcmp(now.c_cc, keys.c_cc, sizeof now.c_cc) == 0;
}

// A process outside the terminal's foreground process group is a
// background job: the terminal belongs to whoever is in front.
bool in_foreground() { return tcgetpgrp(mode_fd) == getpgrp(); }

termios with_keys(const termios& now) {
    termios k = now;
    k.c_iflag &= ~change.iflag_off;
    k.c_lflag &= ~change.lflag_off;
    k.c_cc[VMIN] = change.vmin;
    k.c_cc[VTIME] = change.vtime;
    return k;
}

// The modes now with the fields the keys changed as they were found.
termios as_found(const termios& now) {
    termios back = now;
    back.c_iflag = (now.c_iflag & ~change.iflag_off) | (found.c_iflag & change.iflag_off);
    back.c_lflag = (now.c_lflag & ~change.lflag_off) | (found.c_lflag & change.lflag_off);
    back.c_cc[VMIN] = found.c_cc[VMIN];
    back.c_cc[VTIME] = found.c_cc[VTIME];
    return back;
}

// Every signal but the two that stop a background job at the terminal:
// those must stay able to stop it, should it be sent there meanwhile.
sigset_t all_but_terminal_stops() {
    sigset_t set;
    sigfillset(&set);
    sigdelset(&set, SIGTTOU);
    sigdelset(&set, SIGTTIN);
    return set;
}

void restore() {
    if (modes_set == 0) return;
    modes_set = 0;
    if (!in_foreground()) return;
    termios now{};
    if (tcgetattr(mode_fd, &now) != 0 || !ours(now)) return;
    const termios back = as_found(now);
    tcsetattr(mode_fd, TCSANOW, &back);
}

// Sets the keys on the modes the terminal has this moment, so that modes
// another program set since the run began are built on, not undone. Marked
// first: a signal that comes while the modes change must find them to
// restore, and finds the terminal unchanged when the change had not
// happened yet. Runs with the other signals held; false in the background.
bool take() {
    termios now{};
    // Still set, unless something changed them since: a stop this process
    // never saw (SIGSTOP) after which the shell put its own modes back,
    // another program on the terminal. Then what is there now is what to
    // put back, and the keys are set again.
    if (modes_set != 0 && (tcgetattr(mode_fd, &now) != 0 || ours(now))) return true;
    if (!in_foreground()) {
        kept_out = 1;
        return false;
    }
    if (tcgetattr(mode_fd, &now) != 0) return true;
    // Given back our own keys after a stop: what was found stays.
    if (!ours(now)) found = now;
    const termios k = with_keys(now);
    modes_set = 1;
    tcsetattr(mode_fd, TCSANOW, &k);
    termios set{};
    keys = tcgetattr(mode_fd, &set) == 0 ? set : k;
    if (kept_out != 0) {
        kept_out = 0;
        returns = returns + 1;
    }
    return true;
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
    // Continued. The handler runs on with its own signal held, as it was
    // entered; the keys come back only in the foreground.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    host_catch_signal(SIGTSTP, on_stop);
    // Wanted back: set now in the foreground, or once the job is brought
    // there; either way the prompt is shown again then.
    if (had_keys) {
        kept_out = 1;
        take();
    }
    errno = saved_errno;
}

// A stop from outside (SIGSTOP) gives no handler a say, and the shell may
// put its own modes back meanwhile. Continued with the keys still set, the
// modes are looked at again at once: another's are taken as found, the
// keys set on them and the prompt shown again, as after Ctrl-Z. A stop of
// our own has put the modes back already and leaves nothing to do here.
// The continue is counted, so that a wait for keys under way ends.
void on_continue(int) {
    const int saved_errno = errno;
    continues = continues + 1;
    if (modes_set != 0) {
        const sigset_t held = all_but_terminal_stops();
        sigset_t old;
        sigprocmask(SIG_BLOCK, &held, &old);
        termios now{};
        if (tcgetattr(mode_fd, &now) == 0 && !ours(now)) {
            kept_out = 1;
            take();
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    errno = saved_errno;
}

void at_exit_restore() { restore(); }

}  // namespace

bool host_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool host_goes_to_program(std::FILE* stream) {
    struct stat st {};
    if (fstat(fileno(stream), &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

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

bool host_set_key_modes(int fd, const host_mode_change& key_change) {
    if (mode_fd >= 0) return false;  // once a run
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    // Without a way back at the end, the terminal is better left as found.
    if (std::atexit(at_exit_restore) != 0) return false;
    mode_fd = fd;
    change = key_change;
    // Every signal that ends the run by default puts the modes back first.
    // Ctrl-C belongs to the keyboard, which makes a break of it.
    for (int sig = 1; sig <= host_last_signal(); ++sig) {
        if (sig != SIGINT && host_signal_ends_catchable(sig)) host_catch_signal(sig, on_ending_signal);
    }
    host_catch_signal(SIGTSTP, on_stop);
    host_catch_signal(SIGCONT, on_continue);
    host_hold_key_modes();
    return true;
}

bool host_hold_key_modes() {
    if (mode_fd < 0) return true;
    // No handler looks at the modes half copied.
    const sigset_t held = all_but_terminal_stops();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &held, &old);
    const bool in_front = take();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return in_front;
}

void host_restore_modes() { restore(); }

unsigned host_terminal_returns() { return static_cast<unsigned>(returns); }

unsigned host_terminal_continues() { return static_cast<unsigned>(continues); }
