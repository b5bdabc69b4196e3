#include "tests/own_terminal.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

int take_a_terminal() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(90);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) std::_Exit(91);
    return slave;
}
