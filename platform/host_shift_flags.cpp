/*
 * Asks the Linux console for its modifier and lock state with two ioctls and translates the bits
 * to BIOS flags. A failed first query gives 0; a failed second one only leaves the lock flags out.
 */
#include "platform/host_shift_flags.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>

namespace {

constexpr char console_shift_state = 6;  // the TIOCLINUX subcode that reads the shift keys held

constexpr unsigned held(int console_key) { return 1U << console_key; }

}  // namespace

uint16_t host_shift_flags(int tty_fd) {
    if (tty_fd < 0) return 0;
    // One byte serves both ways: it carries the subcode in and the modifier bits out.
    char state = console_shift_state;
    if (ioctl(tty_fd, TIOCLINUX, &state) != 0) return 0;
    const unsigned s = static_cast<unsigned char>(state);
    uint16_t flags = 0;
    const bool sided = (s & (held(KG_SHIFTL) | held(KG_SHIFTR))) != 0;
    if ((s & held(KG_SHIFTR)) != 0) flags |= host_shift_right_shift;
    // A Shift without a side counts as left: KG_SHIFT alone (0x01) gives 0x0002, while together
    // with KG_SHIFTR (0x21) only 0x0001 is set.
    if ((s & held(KG_SHIFTL)) != 0 || ((s & held(KG_SHIFT)) != 0 && !sided)) flags |= host_shift_left_shift;
    if ((s & (held(KG_CTRL) | held(KG_CTRLL) | held(KG_CTRLR))) != 0) flags |= host_shift_ctrl;
    if ((s & (held(KG_ALT) | held(KG_ALTGR))) != 0) flags |= host_shift_alt;
    if ((s & held(KG_CTRLL)) != 0) flags |= host_shift_left_ctrl;
    if ((s & held(KG_ALT)) != 0) flags |= host_shift_left_alt;
    if ((s & held(KG_CTRLR)) != 0) flags |= host_shift_right_ctrl;
    if ((s & held(KG_ALTGR)) != 0) flags |= host_shift_right_alt;
    char leds = 0;
    if (ioctl(tty_fd, KDGKBLED, &leds) == 0) {
        if ((leds & LED_SCR) != 0) flags |= host_shift_scroll_lock;
        if ((leds & LED_NUM) != 0) flags |= host_shift_num_lock;
        if ((leds & LED_CAP) != 0) flags |= host_shift_caps_lock;
    }
    return flags;
}
