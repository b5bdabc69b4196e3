// What a person asks any command before using it, as GNU programs answer
// it: --help (how it is used) or --version (which release it is), on
// standard output, instead of the list. Every other argument is ignored,
// as the list takes none.
#pragma once

struct option_answer;

// Who answers: the program's name and what it does in one line, as its
// manual page's NAME has it. The release is the project's, from its build.
struct option_program {
    const char* name;
    const char* summary;
};

// The first option named before a "--" (after which nothing is an
// option); null when there is none.
const option_answer* option_asked(int argc, char** argv);

// Writes the answer; exit_ok, or the end of the run with its message when
// standard output does not take it.
int option_answer_write(const option_answer* answer, const option_program& program);
