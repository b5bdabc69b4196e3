// For a test's child process: a terminal of its own, as a user's shell
// would give one.
#pragma once

// Makes the child a new session whose controlling terminal is a fresh
// pseudo-terminal; gives its slave side. Ends the child with 90 or 91 when
// no terminal can be had.
int take_a_terminal();
