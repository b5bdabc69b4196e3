// A queue's default as a configuration tool writes it straight into the
// scheduler's printers.conf ("Option media Plain,A5"), which lpadmin does
// not write: the scheduler is stopped, the line added to the queue's
// section, and the scheduler started again on the same files.
#pragma once
#include <string>

#include "tests/private_cupsd.h"

// False with the reason in *why when the scheduler does not stop, has no
// such queue, or does not answer again.
bool cupsd_add_queue_option(private_cupsd* d, const std::string& queue, const std::string& line, std::string* why);
