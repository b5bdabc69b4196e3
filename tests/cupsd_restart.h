// The private scheduler started again on its own files, with what lpadmin
// cannot give it: a queue's default as a configuration tool writes it
// straight into printers.conf ("Option media Plain,A5"), or a password
// service that takes any password, so that a test can answer a prompt
// the scheduler checks.
#pragma once
#include <string>

#include "tests/private_cupsd.h"

struct cupsd_restart_setup {
    std::string queue;  // the queue whose printers.conf section gets line, or ""
    std::string line;
    // The scheduler's PAM service permits any user and password: the
    // scheduler runs in a mount namespace of its own, where a permissive
    // service is bound over the system's; nothing outside it changes.
    bool any_password = false;
};

// Why a scheduler cannot be given a mount namespace here, or "".
std::string mount_namespace_unavailable();

// Stops the scheduler (it writes printers.conf as it ends), makes the
// change, starts it again and waits until it answers; false with the
// reason in *why when it does not stop, has no such queue, or does not
// answer again.
bool cupsd_restart(private_cupsd* d, const cupsd_restart_setup& how, std::string* why);
