/*
 * Runs a program to its end with its output captured, and adds small helpers for tests around
 * that. run_program forks, prepares the child, drains both output pipes and then reaps the
 * process, with one deadline over both phases. Failures to make the pipes or the child are thrown,
 * while a failed chdir or execve comes back as exit status 126 or 127. bash_completions builds on
 * it and splits what bash printed into candidates.
 */
#include "tests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/test_dir.h"

extern char** environ;

namespace {
using run_clock = std::chrono::steady_clock;

// Collects what the program writes until it closes both pipes; false when
// the deadline passed first.
bool drain(int out_fd, int err_fd, std::string* out, std::string* err, run_clock::time_point deadline) {
    // Both pipes are polled together: reading one to its end first could hang on a program blocked
    // writing to the other.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    // A negative out_fd is a reading end already closed; poll skips such entries, so only standard
    // error is awaited.
    int open_count = out_fd < 0 ? 1 : 2;
    while (open_count > 0) {
        // Rounded up, since 0.4 ms cut down to 0 would end the loop before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - run_clock::now()).count();
        if (left <= 0) break;
        const int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                // Reached at the end of output or on a failed read. The -1 makes poll skip the
                // entry and keeps the loop below from closing it twice.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    return open_count == 0;
}

// What an interactive shell gives the commands it runs: no signal ignored
// or blocked, whatever a background start did to the tests themselves.
void default_signals() {
    // Ignored signals and the signal mask survive execve, so they are reset in the child. SIGKILL
    // and SIGSTOP cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
}  // namespace

program_run run_program(const std::vector<std::string>& argv, const program_options& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        default_signals();
        if (options.new_session) setsid();
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!options.stdout_path.empty()) {
            // Opened before the chdir, so a relative path is taken from the tests' directory, not
            // from cwd.
            const int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer instead of copying; the strings live in options, which lasts
        // until execve.
        for (const std::string& e : options.extra_env) putenv(const_cast<char*>(e.c_str()));
        // Comes after the output file and cwd, which are thus reached with the tests' own rights.
        if (options.unprivileged) become_unprivileged();
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    // As long as the parent held a writing end, drain would never see the end of output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.close_stdout_early) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    const auto deadline = run_clock::now() + std::chrono::duration_cast<run_clock::duration>(
                                                  std::chrono::duration<double>(options.time_limit));
    // Runs in the parent and uses up the time limit; nothing is drained meanwhile, so a program
    // that fills a pipe waits until this returns.
    if (options.while_running) options.while_running(pid);
    program_run run;
    const bool closed = drain(out_pipe[0], err_pipe[0], &run.out, &run.err, deadline);
    // A program still running at the limit, or one that closed its output
    // and went on, is killed: a test must end in time.
    if (!closed) {
        // The process is not reaped yet, so pid still belongs to it even if it has ended.
        kill(pid, SIGKILL);
        run.overran = true;
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t got = wait4(pid, &status, WNOHANG, &usage);
        if (got == pid || (got < 0 && errno != EINTR)) break;
        // Catches a program that closed its output and went on; overran keeps it from being killed
        // twice.
        if (got == 0 && !run.overran && run_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            run.overran = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    // User time of 1 s 700000 µs and system time of 0 s 500000 µs give 1 + 1.2 = 2.2.
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// Existing does not mean complete: the file may still be being written. A dangling link counts as
// missing.
bool wait_for_file(const std::string& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    struct stat st {};
    while (stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that cannot be opened gives "", just as an empty one does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string program_under_test(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    // A variable set to nothing counts as unset.
    return named != nullptr && *named != '\0' ? named : built;
}

std::vector<std::string> bash_completions(const std::string& script, const std::vector<std::string>& words,
                                          const std::string& cwd, const std::vector<std::string>& env) {
    // The words reach bash as its arguments, never as code.
    std::vector<std::string> argv = {
        "/bin/bash", "--norc", "--noprofile", "-c",
        "source \"$0\" || exit 9; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "complete -p \"$1\" >/dev/null || exit 8; "
        "_ktq_complete \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"; "
        "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
        script};
    // The script becomes $0 and the words $1 onwards: for "prog" and "--f" COMP_CWORD is 1, the
    // current word "--f" and the previous one "prog".
    argv.insert(argv.end(), words.begin(), words.end());
    program_options o;
    o.cwd = cwd;
    o.extra_env = env;
    o.time_limit = 20;
    const program_run r = run_program(argv, o);
    std::vector<std::string> found;
    // A failure comes back as a single parenthesised candidate, so a comparing test shows the
    // reason: 9 for a script that did not load, 8 for no completion registered.
    if (r.exit_status != 0) return {"(bash ended with " + std::to_string(r.exit_status) + ": " + r.err + ")"};
    std::size_t at = 0;
    for (std::size_t end = r.out.find('\n'); end != std::string::npos; end = r.out.find('\n', at)) {
        found.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return found;
}
