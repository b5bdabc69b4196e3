#!/usr/bin/env python3
"""How much processor time a paused ktqlist uses: it is started on a
pseudo-terminal in a directory of 30 KTQ files, and once it waits at its
first pause its on-CPU time and how often it woke are read from /proc over a few
seconds.
Usage: bench/paused_cpu.py [ktqlist] [seconds]"""
import os
import pty
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/ktqlist")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0

with tempfile.TemporaryDirectory() as work:
    for k in range(1, 31):
        with open(os.path.join(work, f"f{k:02d}.ktq"), "wb") as f:
            f.write(b"H" * 56 + f"file {k}".encode() + b"\0")
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(program, [program])
    shown = b""
    while b"Press any key" not in shown:
        shown += os.read(master, 4096)
    time.sleep(0.2)

    def on_cpu_ns():
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])

    def wakeups():
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        return 0

    start, cpu_start, woken_start = time.monotonic(), on_cpu_ns(), wakeups()
    time.sleep(seconds)
    elapsed, cpu = time.monotonic() - start, on_cpu_ns() - cpu_start
    woken = wakeups() - woken_start
    os.write(master, b" ")
    os.waitpid(pid, 0)
    print(f"paused ktqlist: {cpu / 1e6:.2f} ms on a CPU in {elapsed:.2f} s "
          f"= {100 * cpu / 1e9 / elapsed:.3f}% of one core, woken {woken} times")
