// Running a built program as a user would, with what it writes collected.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct program_run {
    int exit_status = -1;  // -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    bool overran = false;  // still running at the time limit, and killed then
    long peak_kib = 0;     // the most memory it held at once (resident, KiB)
    double cpu_seconds = 0;  // user and system time it took
    std::string out;
    std::string err;
};

struct program_options {
    std::string cwd;                      // where it runs
    std::vector<std::string> extra_env;   // NAME=value added to the environment
    bool unprivileged = false;            // run as "nobody" when the tests are root
    bool new_session = true;              // no controlling terminal
    std::string stdout_path;              // write standard output to this file instead
    bool close_stdout_early = false;      // standard output a pipe that nobody reads
    std::function<void(pid_t)> while_running;  // called once the program runs, before its end is awaited
    double time_limit = 60;               // seconds before a program that has not ended is killed
};

// The program starts as from an interactive shell, whatever the tests
// inherited: every signal at its default action and none blocked, so that
// a test's signal reaches it.
program_run run_program(const std::vector<std::string>& argv, const program_options& options);

// The program a test drives: the one the environment variable names (an
// installed copy, say), else the one just built.
std::string program_under_test(const char* variable, const char* built);

// Waits until path exists, for at most the given seconds.
bool wait_for_file(const std::string& path, double seconds);
std::string read_file(const std::string& path);

// What bash completes for the last of words (the command line so far, the
// program's name first) with the given completion script loaded, run in
// cwd with env added: the candidates, one each; "" for the last word
// asks for every candidate.
std::vector<std::string> bash_completions(const std::string& script, const std::vector<std::string>& words,
                                          const std::string& cwd, const std::vector<std::string>& env = {});
