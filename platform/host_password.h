// The password a scheduler asks for: asked of the user on the terminal,
// as lp(1) asks it, for the job's own connection and no other.
#pragma once
#include <cups/cups.h>

// From now on, when the print service wants a password on the connection
// own, the user is asked on the controlling terminal ("Password for USER
// on HOST? ", typed without echo); any other connection, and a run with
// no terminal, gets none. Null: no connection gets one.
//
// While the prompt waits, a signal that would end the run (Ctrl-C,
// SIGTERM, SIGHUP among them) ends the wait at once: the terminal's modes
// are put back as they were, no password is given, and the signal is then
// handled as it would have been without the prompt.
void host_password_answer_for(http_t* own);
