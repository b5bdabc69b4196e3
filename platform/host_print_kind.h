// What a destination is, as far as the list's form goes: whether it takes
// the list's bytes as they are. Asked of the local scheduler and of the
// servers its queues forward to. Only host_printer uses it.
#pragma once
#include <cups/cups.h>

// Whether the queue that attrs describe, on the scheduler behind http,
// takes the list's bytes as they are: see host_print_dest.
bool hpk_takes_exact(http_t* http, ipp_t* attrs);
