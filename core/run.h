// The run both programs share: the answer to --help or --version, or the
// directory, the scan and the program's lister, then the end of the list.
#pragma once

#include "core/options.h"

// What a program puts behind the scan: its name and what it does for
// --help and --version, its lister, and the end of the list, which
// reports a list that could not be delivered.
struct lister {
    option_program program;
    // line, added: what the command line asks (the printer's destination
    // and job options), since a Linux run is told these on it.
    void (*list_files)(const char* dir_text, const option_line& line);
    void (*finish_list)();
};

// Runs the program with its lister and gives its exit status; a failure
// ends the process from inside with the status of its own.
int ktq_run(int argc, char** argv, const lister& l);
