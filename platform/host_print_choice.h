// Which destination a job goes to, as lp(1) chooses and names it: the one
// the command line names, LPDEST, PRINTER, the user's lpoptions, the
// system's, the scheduler's default; a printer only DNS-SD knows gets a
// temporary queue.
#pragma once
#include <cups/cups.h>

#include <string>

// What lp says of a name that names no destination it can have.
inline constexpr const char* hpc_no_such_destination = "The printer or class does not exist.";

// The path of an lpoptions file: the directory the variable names (else
// fallback, else none: "") with file after it.
std::string hpc_lpoptions_path(const char* dir_variable, const char* fallback, const char* file);

// The destination as lp chooses it: named_here (the command line's, or
// null), LPDEST, PRINTER (but PRINTER=lp names the old default, no
// queue), the user's lpoptions Default, the system's, else the
// scheduler's default asked on http; "" where none is chosen.
std::string hpc_chosen(http_t* http, const char* named_here, const std::string& user_default,
                       const std::string& system_default);

// Splits "name" or "name/instance" as lp splits it, at its last slash;
// false for a name lp finds no destination for: an empty name, one that
// still holds a slash (more than one slash, a leading one). An empty
// instance ("name/") is none, as for lp.
bool hpc_split(const std::string& chosen, std::string* name, std::string* instance);

// A name no queue has may be a printer only DNS-SD knows: the temporary
// queue lp gets for it, as the scheduler names it, or "" when there is no
// such printer or the queue is not made.
std::string hpc_temporary_queue(http_t* http, const std::string& name, const std::string& instance);
