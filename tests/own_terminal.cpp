/*
 * Opens pseudo-terminal pairs: one kept for a child's new session, one only to learn whether that
 * works here.
 */
#include "tests/own_terminal.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int take_a_terminal() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(90);
    // Only a session leader without a terminal can take one, so setsid comes first. The master
    // stays open, since closing it would hang up the slave.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) std::_Exit(91);
    return slave;
}

std::string no_pseudo_terminal_reason() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return std::string("no pseudo-terminal can be opened here (openpty: ") + std::strerror(errno) +
               "; is devpts mounted on /dev/pts?)";
    }
    close(master);
    close(slave);
    return "";
}
