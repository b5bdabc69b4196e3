// For a test's child process: a terminal of its own, as a user's shell
// would give one.
#pragma once
#include <string>

// Makes the child a new session whose controlling terminal is a fresh
// pseudo-terminal; gives its slave side. Ends the child with 90 or 91 when
// no terminal can be had (the tests' main skips them all before that where
// the system gives none).
int take_a_terminal();

// Whether the system gives a pseudo-terminal here: empty when it does,
// else why not. A builder without devpts on /dev/pts gives none.
std::string no_pseudo_terminal_reason();
