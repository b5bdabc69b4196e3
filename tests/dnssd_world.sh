#!/bin/sh
# Runs a test program in a network of its own, where one IPP Everywhere
# printer is known only through DNS-SD: a private network namespace (its
# loopback, with multicast, is the only interface, so nothing leaves the
# machine), a D-Bus system bus and an avahi-daemon of its own, and
# ippeveprinter advertising "Office_Printer" and keeping each document it
# prints. The test program finds them through DBUS_SYSTEM_BUS_ADDRESS and
# KTQ_DNSSD_SPOOL. Exit status 77 (skipped) where this cannot be had.
# Arguments: the test program and its own arguments.
set -u
skip() { echo "skipped: $*"; exit 77; }
if [ "${KTQ_DNSSD_INSIDE:-}" != yes ]; then
  for tool in unshare ip dbus-daemon avahi-daemon ippeveprinter ippfind; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || skip "no $tool"
  done
  [ "$(id -u)" -eq 0 ] || skip "a network namespace of its own needs root"
  unshare -n -m -p -f --mount-proc true 2>/dev/null || skip "no network namespace can be made here"
  # In a process namespace of its own too: however this script ends (a
  # test runner's kill at its time limit among them), the daemons it
  # started end with it.
  KTQ_DNSSD_INSIDE=yes exec unshare -n -m -p -f --kill-child --mount-proc sh "$0" "$@"
fi

PATH=$PATH:/usr/sbin
world=$(mktemp -d /tmp/ktq-dnssd-XXXXXX)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  # Each is given two seconds to end before the world is removed.
  for pid in $pids; do
    n=0
    while kill -0 "$pid" 2>/dev/null && [ $n -lt 20 ]; do sleep 0.1; n=$((n + 1)); done
    kill -9 "$pid" 2>/dev/null
  done
  umount /run/avahi-daemon 2>/dev/null
  rm -rf "$world"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

ip link set lo up && ip link set lo multicast on || skip "the loopback takes no multicast"
mkdir -p "$world/avahi-run" "$world/spool" /run/avahi-daemon
# The daemon's pid file and socket, in this namespace's view only.
mount --bind "$world/avahi-run" /run/avahi-daemon || skip "no bind mount"

cat > "$world/bus.conf" <<EOC
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$world/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOC
dbus-daemon --config-file="$world/bus.conf" --fork --print-pid > "$world/bus.pid" || skip "no D-Bus daemon"
pids="$pids $(cat "$world/bus.pid")"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$world/bus
export DBUS_SYSTEM_BUS_ADDRESS

cat > "$world/avahi.conf" <<EOC
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
[reflector]
[rlimits]
EOC
avahi-daemon --file="$world/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D >/dev/null 2>&1 ||
  skip "avahi-daemon does not start"
n=0
while [ ! -s "$world/avahi-run/pid" ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
[ -s "$world/avahi-run/pid" ] || skip "avahi-daemon does not start"
pids="$pids $(cat "$world/avahi-run/pid")"

# A PDF printer, as a driverless office printer is. Given a command for
# its jobs it prints each at once (that the document came whole) rather
# than the seconds a sheet would take; a job the command fails is aborted.
printf '#!/bin/sh\n[ -f "$1" ] && [ -s "$1" ]\n' > "$world/print"
chmod 755 "$world/print"
ippeveprinter -p 8631 -n localhost -d "$world/spool" -k -c "$world/print" -f application/pdf,image/pwg-raster \
  Office_Printer >"$world/ippeveprinter.log" 2>&1 &
pids="$pids $!"
n=0
until timeout 3 ippfind -T 2 _ipp._tcp,_print --name Office_Printer >/dev/null 2>&1; do
  n=$((n + 1))
  [ $n -lt 5 ] || skip "Office_Printer is not found through DNS-SD"
done

KTQ_DNSSD_SPOOL=$world/spool
export KTQ_DNSSD_SPOOL
"$@"
