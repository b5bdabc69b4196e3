#!/usr/bin/env python3
"""How long ktqlist takes beside the minimal C lister where start-up is
nearly all there is: an empty directory and 200 KTQ files, warm.

Usage: bench/startup.py [ktqlist ...]   (default build/ktqlist)

Each round runs every program in turn with hyperfine (--runs per round,
no shell), the order turned each round so that none is always first;
times are whole processes, standard input /dev/null, output to /dev/null,
no controlling terminal. Prints the median and range of each program's
round medians in ms and the median [range] of the per-round ratios to the
C lister, with the load average at the end.
"""
import json, os, statistics, subprocess, sys, tempfile

ROUNDS = int(os.environ.get("ROUNDS", "20"))
RUNS = int(os.environ.get("RUNS", "60"))
top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_dirs(root):
    empty = os.path.join(root, "empty")
    files = os.path.join(root, "files200")
    os.mkdir(empty)
    os.mkdir(files)
    for k in range(200):
        with open(os.path.join(files, "f%03d.ktq" % k), "wb") as f:
            f.write(b"\0" * 56 + (b"description %d" % k).ljust(39, b" ") + b"\0")
    return [("empty directory", empty), ("200 KTQ files, warm", files)]


def round_median(program, cwd):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "5", "--runs", str(RUNS),
                        "-i", "--export-json", out.name, program],
                       cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       start_new_session=True)
        return statistics.median(json.load(open(out.name))["results"][0]["times"]) * 1000


def main():
    programs = [os.path.abspath(p) for p in sys.argv[1:]] or [os.path.join(top, "build/ktqlist")]
    with tempfile.TemporaryDirectory(prefix="ktq-startup-") as root:
        # The C lister is built beside the directories, and goes with them.
        lister = os.path.join(root, "minimal_lister")
        subprocess.run(["cc", "-O2", "-o", lister, os.path.join(top, "bench/minimal_lister.c")], check=True)
        everyone = programs + [lister]
        for name, cwd in make_dirs(root):
            times = {p: [] for p in everyone}
            for r in range(ROUNDS):
                order = everyone[r % len(everyone):] + everyone[:r % len(everyone)]
                for p in order:
                    times[p].append(round_median(p, cwd))
            print(f"{name}: {ROUNDS} rounds of {RUNS} runs each")
            for p in everyone:
                t = times[p]
                line = f"  {p}: {statistics.median(t):.3f} ms ({min(t):.3f}-{max(t):.3f})"
                if p != lister:
                    ratios = [a / b for a, b in zip(t, times[lister])]
                    line += f", / C lister {statistics.median(ratios):.3f} [{min(ratios):.3f}-{max(ratios):.3f}]"
                print(line)
    print("load average at the end: " + " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
