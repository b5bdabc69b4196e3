#include "platform/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/host_clock.h"
#include "platform/host_signal.h"

namespace {

// The terminal's own words for its paste marking (mode 2004): the
// question whether it is set (DECRQM), set, reset; a prompt's line end.
// How long a terminal that takes no more output is waited for, each time.
constexpr int terminal_write_wait_ms = 250;
constexpr char ask_paste_marking[] = "\x1b[?2004$p";
constexpr char mark_pastes[] = "\x1b[?2004h";
constexpr char unmark_pastes[] = "\x1b[?2004l";
constexpr char line_end[] = "\r\n";
static_assert(sizeof ask_paste_marking == 10 && sizeof mark_pastes == 9 && sizeof unmark_pastes == 9);

// How long the terminal's reply about its paste marking may take from the
// question: a terminal answers at once, one over a slow link within this.
constexpr int64_t reply_wait_ns = 300'000'000;

// What is known of the paste marking the terminal had before it was asked
// to mark pastes.
enum marking_known : sig_atomic_t { marking_unasked, marking_awaited, marking_was_off, marking_was_on };

// Everything here is read by signal handlers.
int mode_fd = -1;
host_mode_change change{};
termios found{};  // the modes as found: the fields changed are put back from them
termios keys{};   // the modes as set for reading keys, as the driver took them
volatile sig_atomic_t modes_set = 0;
volatile sig_atomic_t returns = 0;
volatile sig_atomic_t kept_out = 0;  // keys were wanted while the process was in the background
volatile sig_atomic_t continues = 0;  // continued after a stop, whoever stopped it
volatile sig_atomic_t prompt_waits = 0;    // a prompt waits on the terminal's last line
volatile sig_atomic_t marking_wanted = 0;  // while it waits, pastes are to be marked
volatile sig_atomic_t marking_on = 0;      // asked to mark pastes, not put back yet
volatile sig_atomic_t marking_found = marking_unasked;
int64_t asked_at_ns = 0;

// A prompt's hold on the terminal: the stops and the continue caught for
// as long as it waits, and how they were handled before.
constexpr int prompt_stops[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
struct prompt_hold {
    bool held = false;
    host_signal_saved saved[std::size(prompt_stops)] = {};
};
prompt_hold prompt{};

// Whether the terminal still has the modes set here; the line speed is
// the driver's and is not compared.
bool ours(const termios& now) {
    return now.c_iflag == keys.c_iflag && now.c_oflag == keys.c_oflag && now.c_lflag == keys.c_lflag &&
           std::memcmp(now.c_cc, keys.c_cc, sizeof now.c_cc) == 0;
}

// Whether modes read back carry the change asked for: not so when
// something changed them in between (a stop from outside, the shell).
bool carries_change(const termios& t) {
    return (t.c_iflag & change.iflag_off) == 0 && (t.c_lflag & change.lflag_off) == 0 &&
           (t.c_lflag & change.lflag_on) == change.lflag_on && t.c_cc[VMIN] == change.vmin &&
           t.c_cc[VTIME] == change.vtime;
}

// A process outside the terminal's foreground process group is a
// background job: the terminal belongs to whoever is in front.
bool in_foreground() { return tcgetpgrp(mode_fd) == getpgrp(); }

termios with_keys(const termios& now) {
    termios k = now;
    k.c_iflag &= ~change.iflag_off;
    k.c_lflag &= ~change.lflag_off;
    k.c_lflag |= change.lflag_on;
    k.c_cc[VMIN] = change.vmin;
    k.c_cc[VTIME] = change.vtime;
    return k;
}

// The modes now with the fields the keys changed as they were found.
termios as_found(const termios& now) {
    const tcflag_t lflag_changed = change.lflag_off | change.lflag_on;
    termios back = now;
    back.c_iflag = (now.c_iflag & ~change.iflag_off) | (found.c_iflag & change.iflag_off);
    back.c_lflag = (now.c_lflag & ~lflag_changed) | (found.c_lflag & lflag_changed);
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

void write_text(const char* text, std::size_t n) { host_write_terminal(mode_fd, text, n); }

template <std::size_t n>
void write_words(const char (&text)[n]) {
    write_text(text, n - 1);
}

// The paste marking as found; without an answer, off, as the shell expects.
void put_back_marking() {
    if (marking_on == 0) return;
    marking_on = 0;
    if (marking_found != marking_was_on) write_words(unmark_pastes);
}

// Marks pastes while a prompt wants them, the terminal asked first what it
// had, once a run. Only in the foreground, with the other signals held.
void mark_while_waiting() {
    if (marking_wanted == 0 || marking_on != 0) return;
    if (marking_found == marking_unasked) {
        marking_found = marking_awaited;
        asked_at_ns = host_monotonic_ns();
        write_words(ask_paste_marking);
    }
    marking_on = 1;
    write_words(mark_pastes);
}

void restore() {
    if (mode_fd >= 0 && marking_on != 0 && in_foreground()) put_back_marking();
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
    tcsetattr(mode_fd, change.drop_typed_ahead ? TCSAFLUSH : TCSANOW, &k);
    termios set{};
    // As the driver took them; what it read back without the change was
    // changed again in between, and the keys are what was set.
    keys = tcgetattr(mode_fd, &set) == 0 && carries_change(set) ? set : k;
    mark_while_waiting();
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

// A stop at the terminal (Ctrl-Z, or a prompt's read or write from the
// background): the modes and the marking put back, a waiting prompt's line
// ended so that the shell's lines start their own, then the stop itself.
void on_stop(int sig) {
    const int saved_errno = errno;
    const bool had_keys = modes_set != 0;
    if (prompt_waits != 0 && mode_fd >= 0 && in_foreground()) write_words(line_end);
    restore();
    host_raise_default(sig);
    // Continued. The handler runs on with its own signal held, as it was
    // entered; the keys come back only in the foreground.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    host_catch_signal(sig, on_stop);
    // Wanted back (set, or wanted from the background): set now in the
    // foreground, or once the job is brought there; either way the prompt
    // is shown again then.
    if (had_keys || kept_out != 0) {
        kept_out = 1;
        take();
    }
    errno = saved_errno;
}

// A stop from outside (SIGSTOP) gives no handler a say, and the shell may
// put its own modes back meanwhile. Continued with the keys still set, the
// modes are looked at again at once: another's are taken as found, the
// keys set on them and the prompt shown again on a line of its own, as
// after Ctrl-Z. A stop of our own has put the modes back already and
// leaves nothing to do here. The continue is counted, so that a wait for
// keys under way ends.
void on_continue(int) {
    const int saved_errno = errno;
    continues = continues + 1;
    if (modes_set != 0) {
        const sigset_t held = all_but_terminal_stops();
        sigset_t old;
        sigprocmask(SIG_BLOCK, &held, &old);
        termios now{};
        if (tcgetattr(mode_fd, &now) == 0 && !ours(now)) {
            if (prompt_waits != 0 && in_foreground()) write_words(line_end);
            // The shell's modes came with the shell's marking.
            marking_on = 0;
            kept_out = 1;
            take();
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    errno = saved_errno;
}

void at_exit_restore() { restore(); }

// The way back at the end of the run, arranged once.
bool arrange_exit_restore() {
    static bool arranged = false;
    if (!arranged) arranged = std::atexit(at_exit_restore) == 0;
    return arranged;
}

// Runs what with every signal held but the terminal's stops.
template <typename What>
auto with_signals_held(What what) {
    const sigset_t held = all_but_terminal_stops();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &held, &old);
    const auto result = what();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

}  // namespace

void host_write_terminal(int fd, const char* text, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        // The terminal is open without blocking: one whose output is held
        // (Ctrl-S, a slow line) takes the rest once it can, within a bound,
        // so that a prompt or a mode put back is not lost.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, terminal_write_wait_ms) > 0) continue;
            return;
        }
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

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
    if (!arrange_exit_restore()) return false;
    mode_fd = fd;
    change = key_change;
    // Every signal that ends the run by default puts the modes back first.
    // Ctrl-C belongs to the keyboard, which makes a break of it. The stop
    // and the continue are caught before any prompt is shown.
    for (int sig = 1; sig <= host_last_signal(); ++sig) {
        if (sig != SIGINT && host_signal_ends_catchable(sig)) host_catch_signal(sig, on_ending_signal);
    }
    host_catch_signal(SIGTSTP, on_stop);
    host_catch_signal(SIGCONT, on_continue);
    host_hold_key_modes();
    return true;
}

bool host_begin_prompt_modes(int fd, const host_mode_change& prompt_change) {
    if (mode_fd >= 0 || prompt.held) return false;
    termios now{};
    if (tcgetattr(fd, &now) != 0 || !arrange_exit_restore()) return false;
    with_signals_held([&] {
        mode_fd = fd;
        change = prompt_change;
        modes_set = 0;
        kept_out = 0;
        prompt.held = true;
        for (std::size_t i = 0; i < std::size(prompt_stops); ++i) {
            const int sig = prompt_stops[i];
            prompt.saved[i] = host_save_signal(sig);
            host_catch_signal(sig, sig == SIGCONT ? on_continue : on_stop);
        }
        return true;
    });
    host_hold_key_modes();
    return true;
}

void host_end_prompt_modes() {
    if (!prompt.held) return;
    with_signals_held([] {
        prompt_waits = 0;
        restore();
        for (const host_signal_saved& saved : prompt.saved) host_restore_signal(saved);
        prompt.held = false;
        mode_fd = -1;
        return true;
    });
}

bool host_hold_key_modes() {
    if (mode_fd < 0) return true;
    // No handler looks at the modes half copied.
    return with_signals_held(take);
}

void host_restore_modes() { restore(); }

unsigned host_terminal_returns() { return static_cast<unsigned>(returns); }

unsigned host_terminal_continues() { return static_cast<unsigned>(continues); }

void host_terminal_wait_begins(bool mark) {
    if (mode_fd < 0) return;
    with_signals_held([mark] {
        prompt_waits = 1;
        marking_wanted = mark ? 1 : 0;
        // In the background the marking waits for the keys' return.
        if (modes_set != 0 && in_foreground()) mark_while_waiting();
        return true;
    });
}

void host_terminal_wait_ends() {
    if (mode_fd < 0) return;
    with_signals_held([] {
        prompt_waits = 0;
        marking_wanted = 0;
        // No answer by the end of the first wait: it cannot be asked.
        if (marking_found == marking_awaited) marking_found = marking_was_off;
        if (marking_on != 0 && in_foreground()) put_back_marking();
        return true;
    });
}

void host_terminal_marked_pastes(bool on) { marking_found = on ? marking_was_on : marking_was_off; }

int host_terminal_reply_wait_ms() {
    // No terminal of ours, no answer to wait for.
    if (mode_fd < 0) return 0;
    // A stop's or a continue's handler asks the terminal again: the time
    // it asked is read whole, with them held.
    return with_signals_held([] {
        if (marking_found != marking_awaited) return 0;
        const int64_t left = asked_at_ns + reply_wait_ns - host_monotonic_ns();
        if (left <= 0) {
            marking_found = marking_was_off;  // cannot be asked
            return 0;
        }
        return static_cast<int>((left + 999'999) / 1'000'000);
    });
}
