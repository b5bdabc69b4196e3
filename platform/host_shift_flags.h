// The shift flags as the BIOS lays them out, from the Linux console's
// keyboard state.
#pragma once
#include <cstdint>

// The flags of the console tty_fd; 0 where the terminal cannot tell.
uint16_t host_shift_flags(int tty_fd);
