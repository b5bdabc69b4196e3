/*
 * Starts a program on a fresh pseudo-terminal and lets a test type to it, watch what it shows and
 * learn how it ended. Output arriving at the master side is appended to the session's screen by
 * one helper, read_some; the waits that take a session loop over it until a condition on the
 * screen, the terminal's modes or /proc holds, or a deadline passes. pty_start has to come first,
 * since it fills in the descriptors and process numbers the rest relies on. pty_finish reaps the
 * program and sets pid to -1, which tells the destructor that nothing is left to kill.
 */
#include "tests/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <locale.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Takes one chunk of at most 4096 bytes. False covers a timeout and the end alike (on Linux the
// master's read fails with EIO once no slave side is open), so callers waiting for something keep
// a deadline of their own.
bool read_some(pty_session* s, int timeout_ms) {
    pollfd p{s->master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(s->master, buf, sizeof buf);
    if (n <= 0) return false;
    s->screen.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Runs in the child and replaces it. The directory is changed first, so relative redirection paths
// and a relative argv[0] are resolved against cwd. 126 reports a failed chdir, 127 a failed
// execve, which searches no PATH.
[[noreturn]] void exec_program(const std::vector<std::string>& argv, const pty_options& o, int out_write) {
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (out_write >= 0) {
        // The pipe is close-on-exec, but dup2 clears that flag on the copy, so descriptor 1
        // survives the execve.
        dup2(out_write, 1);
        close(out_write);
    }
    if (o.stdout_closed) close(1);
    if (!o.locale.empty()) setenv("LC_ALL", o.locale.c_str(), 1);
    if (!o.stdout_path.empty()) {
        const int fd = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    if (!o.stdin_path.empty()) {
        const int fd = open(o.stdin_path.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("TERM", "xterm", 1);
    execve(args[0], args.data(), environ);
    _exit(127);
}

// The session leader as a small shell: it starts the program as a
// foreground job and ends as the job ended.
[[noreturn]] void run_as_job(const std::vector<std::string>& argv, const pty_options& o, int out_write) {
    // The job blocks on this pipe until it has its own foreground group and its number is printed.
    // Without the gate the program could run while still in the leader's group, and its output
    // could come before the line pty_start parses.
    int go[2];
    if (pipe(go) != 0) _exit(125);
    const pid_t job = fork();
    if (job == 0) {
        // With the child's copy of the writing end closed, read returns 0 if the leader dies
        // early, and the job ends instead of blocking forever.
        close(go[1]);
        char c = 0;
        if (read(go[0], &c, 1) != 1) _exit(125);
        // An ignored signal stays ignored across execve, so the default is put back before the
        // program starts.
        signal(SIGTTOU, SIG_DFL);
        exec_program(argv, o, out_write);
    }
    setpgid(job, job);
    // After the next call the leader itself is in the background; ignoring SIGTTOU lets it still
    // print where the terminal has TOSTOP set.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, job);
    std::printf("[job %d]\n", static_cast<int>(job));
    std::fflush(stdout);
    if (write(go[1], "g", 1) != 1) _exit(125);
    for (;;) {
        int status = 0;
        // WUNTRACED makes a stopped job return here too. Neither test below matches it, so the
        // leader simply waits again and stays alive for the job to be continued.
        if (waitpid(job, &status, WUNTRACED) < 0) _exit(125);
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            // The leader dies of the job's own signal, so that pty_finish sees the same ending as
            // without a job.
            signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
            _exit(125);
        }
    }
}

}  // namespace

// True means that the fork worked, not that the program was executed: a failed execve shows only
// later, as exit status 127.
bool pty_start(pty_session* s, const std::vector<std::string>& argv, const pty_options& options) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    int out[2] = {-1, -1};
    if (options.stdout_pipe && pipe2(out, O_CLOEXEC) != 0) return false;
    // A size given without stdout_pipe reaches fcntl with descriptor -1, which fails, and so does
    // the start.
    if (options.stdout_pipe_size > 0 && fcntl(out[0], F_SETPIPE_SZ, options.stdout_pipe_size) < 0) return false;
    // The modes are read before the program starts: once it runs, it may
    // set its own before the test has looked.
    int slave_fd = -1;
    if (openpty(&s->master, &slave_fd, nullptr, nullptr, &ws) != 0) return false;
    s->initial = pty_modes(s);
    const pid_t pid = fork();
    if (pid < 0) {
        close(slave_fd);
        return false;
    }
    if (pid == 0) {
        close(s->master);
        if (login_tty(slave_fd) != 0) _exit(124);
        if (options.as_job) run_as_job(argv, options, out[1]);
        exec_program(argv, options, out[1]);
    }
    // The parent must keep neither the slave nor the pipe's writing end: the end of output is
    // reported only once no writer is left.
    close(slave_fd);
    if (out[1] >= 0) close(out[1]);
    s->out_read = out[0];
    s->pid = pid;
    s->job = pid;
    const char* slave = ptsname(s->master);
    s->slave_path = slave != nullptr ? slave : "";
    if (options.as_job) {
        // The terminal turns the leader's "\n" into "\r\n". In "[job 4321]" the digits begin 5
        // characters after the bracket, and atoi stops at the closing one.
        if (!pty_wait_for(s, "]\r\n", 1, 10)) return false;
        const std::size_t at = s->screen.find("[job ");
        if (at == std::string::npos) return false;
        s->job = static_cast<pid_t>(std::atoi(s->screen.c_str() + at + 5));
    }
    return true;
}

// Counts without overlap: "aa" is found twice in "aaaa". part must not be empty, or the search
// would not advance.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string without_paste_marking(const std::string& screen) {
    std::string shown = screen;
    for (const char* sequence : {"\x1b[?2004$p", "\x1b[?2004h", "\x1b[?2004l"}) {
        const std::string part = sequence;
        for (std::size_t at = shown.find(part); at != std::string::npos; at = shown.find(part, at)) shown.erase(at, part.size());
    }
    return shown;
}

// The screen is kept from the start of the session, so waiting for a second prompt takes a count
// of 2. Text already there succeeds without a read.
bool pty_wait_for(pty_session* s, const std::string& text, int count, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (count_of(s->screen, text) < count) {
        if (clock_type::now() > deadline) return false;
        read_some(s, 50);
    }
    return true;
}

bool pty_wait_key_modes(pty_session* s, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    // Whatever differs from the initial modes counts, so a program that has already put them back
    // looks like one that never changed them.
    while (same_modes(pty_modes(s), s->initial)) {
        if (clock_type::now() > deadline) return false;
        read_some(s, 5);
    }
    return true;
}

namespace {

// The state letter of process pid in /proc ('S' asleep, 'T' stopped, 'Z'
// ended, ...); 0 once it is gone.
char state_of(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // The line reads like "42 (name) S 1 ...". The name may itself hold a ')', so the last one is
    // sought; the state stands two characters after it.
    const char* paren = got > 0 ? std::strrchr(text, ')') : nullptr;
    return paren != nullptr && paren[1] == ' ' ? paren[2] : 0;
}

// Whether pid sleeps in a wait for input without end, as its system call
// in /proc says (a wait with a time limit, for the rest of a sequence or
// a reply, ends of itself); stopped and ended count too, as it takes
// nothing more then.
bool asleep_in_poll(pid_t pid) {
    const char state = state_of(pid);
    if (state == 0 || state == 'T' || state == 't' || state == 'Z') return true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return true;
    long number = -1;
    unsigned long fds = 0;
    unsigned long count = 0;
    unsigned long limit = 0;
    // The call's number is followed by its arguments in hexadecimal. The third is ppoll's pointer
    // to a time limit, null for none, but poll's timeout itself, where ffffffffffffffff becomes -1
    // through the cast.
    const int got = std::fscanf(f, "%ld %lx %lx %lx", &number, &fds, &count, &limit);
    std::fclose(f);
    if (got != 4) return false;  // "running": on a processor, or between calls
    if (number == SYS_ppoll) return limit == 0;                       // no time limit given
#ifdef SYS_poll  // newer architectures (arm64) have ppoll alone
    if (number == SYS_poll) return static_cast<long>(limit) < 0;      // a negative timeout
#endif
    return false;
}

}  // namespace

// The count covers reads from files as well as the terminal. A target for pty_wait_idle is
// therefore the count before typing plus the bytes typed: 1200 and 3 keys give 1203.
long pty_bytes_read(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    long bytes = -1;
    const int got = std::fscanf(f, "rchar: %ld", &bytes);
    std::fclose(f);
    return got == 1 ? bytes : -1;
}

// Sleep alone proves nothing just after typing, as the program may not have woken yet; bytes_read
// rules that moment out.
bool pty_wait_idle(pty_session* s, pid_t pid, long bytes_read, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Read first, asleep after: what it read is answered by then.
        const long read_so_far = pty_bytes_read(pid);
        if ((read_so_far < 0 || read_so_far >= bytes_read) && asleep_in_poll(pid)) break;
        if (clock_type::now() > deadline) return false;
        read_some(s, 5);
    }
    while (read_some(s, 0)) {
    }
    return true;
}

bool pty_wait_stopped(pid_t pid, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    // /proc is asked because waitpid would serve only for the tests' own children, and pid may be
    // a job below the leader.
    while (state_of(pid) != 'T') {
        if (clock_type::now() > deadline) return false;
        usleep(5000);
    }
    return true;
}

pid_t pty_child_of(pid_t pid, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    char path[96];
    // The file lists the children of the main thread, oldest first, so "101 105" gives 105.
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
    for (;;) {
        std::FILE* f = std::fopen(path, "r");
        long child = -1;
        long next = -1;
        if (f != nullptr) {
            while (std::fscanf(f, "%ld", &next) == 1) child = next;
            std::fclose(f);
        }
        if (child > 0) return static_cast<pid_t>(child);
        if (clock_type::now() > deadline) return -1;
        usleep(5000);
    }
}

void pty_read_for(pty_session* s, double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < deadline) read_some(s, 20);
}

// The bytes pass the terminal's line discipline: "\x03" raises SIGINT while ISIG is set and is a
// plain byte otherwise. A short write aborts the whole test program.
void pty_type(pty_session* s, const std::string& bytes) {
    if (write(s->master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
}

termios pty_modes(const pty_session* s) {
    termios t{};
    // On Linux the master answers with the slave's modes, so the program's settings show without
    // opening the slave.
    tcgetattr(s->master, &t);
    return t;
}

// Goes field by field, since comparing the whole structures would take in line speeds and padding.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Returns -2 with *signal at -1 when the deadline passed and the program was killed. Reading
// between the waits keeps a program from blocking on a full terminal.
int pty_finish(pty_session* s, double seconds, int* signal) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        read_some(s, 20);
        const pid_t r = waitpid(s->pid, &status, WNOHANG);
        if (r == s->pid) break;
        if (clock_type::now() > deadline) {
            kill(s->pid, SIGKILL);
            if (s->job != s->pid) kill(s->job, SIGKILL);
            waitpid(s->pid, &status, 0);
            s->pid = -1;
            *signal = -1;
            return -2;
        }
    }
    s->pid = -1;
    // Output written just before the end can still sit in the terminal after the process is
    // reaped.
    while (read_some(s, 20)) {
    }
    *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pty_session::~pty_session() {
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        if (job > 0 && job != pid) kill(job, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (out_read >= 0) close(out_read);
}

void pty_resize(pty_session* s, int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the foreground group, but only when the size really changes.
    ioctl(s->master, TIOCSWINSZ, &ws);
}

bool locale_available(const std::string& name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name.c_str(), nullptr);
    if (l == nullptr) return false;
    freelocale(l);
    return true;
}
