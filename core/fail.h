// Every way a run can end early: the exit statuses in one table, and one
// call that tells the user why and ends the run.
#pragma once

enum exit_status : int {
    exit_ok = 0,
    exit_usage = 1,               // a command line the program does not understand
    exit_no_later_record = 2,     // "Out of memory" after the first entry
    exit_no_first_record = 3,     // "Out of memory" at the first entry
    exit_cannot_open = 4,         // "Problem opening file %s"
    exit_unreadable_directory = 5,
    exit_not_delivered = 6,       // the list did not reach its file, device or printer
    exit_no_printer = 7,          // "Problem opening printer"
};

// Writes a message in the DOS programs' form on standard error: as it
// stands in a file or a pipe, with no line end; as the text rule shows it
// when standard error is a terminal, where a line end follows so that the
// shell's prompt starts a line of its own.
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

// tell, then the end of the run with status.
[[noreturn]] void fail(exit_status status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A command line the program does not understand: the line that says why
// ("program: what", as getopt_long words it; null when it is written
// already), then a line that points to --help, then the end of the run
// with exit_usage. These are GNU's lines, not the DOS programs': each ends
// with a line end wherever standard error goes, as GNU programs end theirs.
[[noreturn]] void fail_usage(const char* program, const char* why);
