// The command line, read by the C library's getopt_long as GNU programs
// read theirs: options first or among the operands, "--" ends them, a
// long option by any start of its name that is no other's, a short
// option's value in the same word ("-dNAME", "-n2") or the next ("-d
// NAME"); at most one operand, the directory to list. One parser reads
// both programs' lines, each from the table of the options its program
// takes.
#pragma once

#include <vector>

struct option_answer;

// Who answers: the program's name and what it does in one line, as its
// manual page's NAME has it, and the options it takes beyond --help and
// --version (the printer's: where the job goes and what it asks). The
// release is the project's, from its build.
struct option_program {
    const char* name;
    const char* summary;
    bool takes_job_options;
};

// What a command line asks of a run, with its texts where the command
// line holds them. A run without arguments asks nothing: every field as
// made here.
struct option_line {
    const option_answer* answer = nullptr;  // --help or --version: the first given
    const char* dir = nullptr;              // the directory to list; null for the current one
    const char* destination = nullptr;      // -d or -P: DEST or DEST/INSTANCE, the last given
    int copies = 0;                         // -n, the last given; 0 when not given
    std::vector<const char*> job_options;   // each -o's text, in order, as lp takes it
};

// The biggest count of copies -n takes: what an IPP integer holds. The
// scheduler refuses more than its own limit when the job is made.
inline constexpr int option_most_copies = 2147483647;

// Reads the command line into *line. A word the program does not
// understand (an unknown option, an option without its value, a count of
// copies that is none, a second operand) ends the run with a message that
// names it and points to --help, and exit_usage.
void option_read(int argc, char** argv, const option_program& program, option_line* line);

// Writes the answer; exit_ok, or the end of the run with its message when
// standard output does not take it.
int option_answer_write(const option_answer* answer, const option_program& program);
