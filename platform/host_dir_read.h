// Reading a directory's names: the entries whose names match a pattern and
// whose kind the search takes, the first of them in name order kept.
#pragma once
#include <cstddef>

#include "platform/host_kept_names.h"

// Which entries a search takes beside regular files.
struct host_names_wanted {
    bool hidden;       // names that begin with a dot
    bool directories;
};

// Reads the names of the directory open at dir (host_current_directory for
// the current one) through a descriptor of its own, so that the caller's
// stays where it was and open, and keeps in kept, cleared first, the first
// names in name order that match pattern and are of a kind taken: regular
// files (a link is followed) and, when wanted, directories. 0, or the
// system's error number that stopped the opening or the reading (kept is
// then cleared).
int host_read_names(host_kept_names* kept, int dir, const char* pattern, host_names_wanted wanted);
// The same, but only the names that come after a bound in name order are
// taken, beside those kept already, which stay (and stay kept: the names
// taken all come after them). On an error, the names taken until then stay
// too.
int host_read_names_after(host_kept_names* kept, int dir, const char* pattern, host_names_wanted wanted,
                          const host_name_bound& after);

// Wildcard match of a name against a pattern of '*' and '?', ASCII case
// ignored.
bool host_name_matches(const char* pattern, const char* name);

