// The shift flags as the BIOS lays them out, from the Linux console's
// keyboard state.
#pragma once
#include <cstdint>

// Low byte, as the standard function gives it: keys held and locks on.
inline constexpr uint16_t host_shift_right_shift = 0x0001;
inline constexpr uint16_t host_shift_left_shift = 0x0002;
inline constexpr uint16_t host_shift_ctrl = 0x0004;
inline constexpr uint16_t host_shift_alt = 0x0008;
inline constexpr uint16_t host_shift_scroll_lock = 0x0010;
inline constexpr uint16_t host_shift_num_lock = 0x0020;
inline constexpr uint16_t host_shift_caps_lock = 0x0040;
// High byte, from the enhanced function: which side's key is held.
inline constexpr uint16_t host_shift_left_ctrl = 0x0100;
inline constexpr uint16_t host_shift_left_alt = 0x0200;
inline constexpr uint16_t host_shift_right_ctrl = 0x0400;
inline constexpr uint16_t host_shift_right_alt = 0x0800;

// The flags of the console tty_fd; 0 where the terminal cannot tell.
uint16_t host_shift_flags(int tty_fd);
