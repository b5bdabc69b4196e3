#include "platform/host_shift_flags.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>

uint16_t host_shift_flags(int tty_fd) {
    if (tty_fd < 0) return 0;
    char state = 6;  // TIOCLINUX subcode: the shift state
    if (ioctl(tty_fd, TIOCLINUX, &state) != 0) return 0;
    const unsigned s = static_cast<unsigned char>(state);
    uint16_t flags = 0;
    const bool sided = (s & ((1U << KG_SHIFTL) | (1U << KG_SHIFTR))) != 0;
    if ((s & (1U << KG_SHIFTR)) != 0) flags |= 0x01;
    if ((s & (1U << KG_SHIFTL)) != 0 || ((s & (1U << KG_SHIFT)) != 0 && !sided)) flags |= 0x02;
    if ((s & ((1U << KG_CTRL) | (1U << KG_CTRLL) | (1U << KG_CTRLR))) != 0) flags |= 0x04;
    if ((s & ((1U << KG_ALT) | (1U << KG_ALTGR))) != 0) flags |= 0x08;
    if ((s & (1U << KG_CTRLL)) != 0) flags |= 0x0100;
    if ((s & (1U << KG_ALT)) != 0) flags |= 0x0200;
    if ((s & (1U << KG_CTRLR)) != 0) flags |= 0x0400;
    if ((s & (1U << KG_ALTGR)) != 0) flags |= 0x0800;
    char leds = 0;
    if (ioctl(tty_fd, KDGKBLED, &leds) == 0) {
        if ((leds & LED_SCR) != 0) flags |= 0x10;
        if ((leds & LED_NUM) != 0) flags |= 0x20;
        if ((leds & LED_CAP) != 0) flags |= 0x40;
    }
    return flags;
}
