#!/usr/bin/env python3
"""ktqlist beside the least a C program needs to write the same bytes
(bench/minimal_lister.c) and beside `ls -l -- *.ktq`, in five directories.

Every program runs without a controlling terminal (so ktqlist does not
pause), standard input /dev/null and standard output not a terminal, warm
cache. First the bytes: ktqlist and the C lister must write the same list,
the same prompts and end with the same status in every directory, or
nothing is timed. Then the time: rounds of hyperfine with the three
commands, their order rotated from round to round so that each runs first
as often as the others, all the runs of all the rounds pooled; median, min and max of the wall time. System calls
are counted with strace (every process of the command: the shell that
expands *.ktq for ls); calls per listed file are what the listed files (200,
or every KTQ file for ls) add, less the writes, to a run in a directory of
as many names of which none matches. Peak memory is the largest
resident size (GNU time), median of three runs. Finally 100,000 KTQ files
under a 6 MiB address-space limit must list whole.

Writes bench/results.md; with --update-readme also the Performance table
of README.md. Usage:
  bench/performance.py [--update-readme] [--rounds N] [--runs N] [ktqlist]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTED = 200

# (label, KTQ files, other files)
CASES = [
    ("200 KTQ files", 200, 0),
    ("200 among 20,000 others", 200, 20000),
    ("200 among 200,000 others", 200, 200000),
    ("5,000 KTQ files", 5000, 0),
    ("100,000 KTQ files", 100000, 0),
]


def need(tool):
    if shutil.which(tool) is None:
        sys.exit(f"{tool} is needed: scripts/setup.sh bench")


def make_dir(path, ktq, others):
    os.makedirs(path)
    for i in range(1, ktq + 1):
        with open(os.path.join(path, f"f{i}.ktq"), "wb") as f:
            f.write(b"H" * 56 + f"description of file {i}\0".encode())
    for i in range(1, others + 1):
        os.close(os.open(os.path.join(path, f"other{i}.dat"), os.O_WRONLY | os.O_CREAT, 0o644))


def run(argv, cwd, **kw):
    """A command without a controlling terminal, as the benchmark runs it."""
    return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, start_new_session=True, **kw)


def same_bytes(ktqlist, lister, cwd):
    a = run([ktqlist], cwd, capture_output=True)
    b = run([lister], cwd, capture_output=True)
    problems = []
    if a.returncode != b.returncode:
        problems.append(f"status {a.returncode} against {b.returncode}")
    if a.stdout != b.stdout:
        problems.append(f"standard output differs ({len(a.stdout)} bytes against {len(b.stdout)})")
    if a.stderr != b.stderr:
        problems.append(f"standard error differs ({len(a.stderr)} bytes against {len(b.stderr)})")
    return a, problems


def timings(commands, cwd, rounds, runs, work):
    """All wall times of each command, in seconds, over interleaved rounds."""
    names = list(commands)
    times = {name: [] for name in names}
    out = os.path.join(work, "round.json")
    for r in range(rounds):
        # Each command takes each place in turn: the first of a round runs
        # measurably slower, whichever it is.
        order = names[r % len(names):] + names[:r % len(names)]
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", "2", "--runs", str(runs), "--export-json", out]
        for name in order:
            argv += ["--command-name", name, commands[name]]
        run(argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            for result in json.load(f)["results"]:
                times[result["command"]] += result["times"]
    return times


def syscalls(argv, cwd, work):
    """All system calls of a command and, of them, the writes."""
    trace = os.path.join(work, "trace")
    run(["strace", "-f", "-c", "-o", trace] + argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = writes = 0
    with open(trace) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit() or fields[-1] == "total":
                continue
            calls = int(fields[3])
            total += calls
            if fields[-1] in ("write", "writev"):
                writes += calls
    return total, writes


def peak_kib(argv, cwd, work):
    out = os.path.join(work, "time")
    peaks = []
    for _ in range(3):
        run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            peaks.append(int(f.read().split()[-1]))
    return int(statistics.median(peaks))


def ms(seconds):
    return f"{seconds * 1000:.2f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--update-readme", action="store_true")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("ktqlist", nargs="?", default=os.path.join(ROOT, "build", "ktqlist"))
    args = parser.parse_args()
    ktqlist = os.path.realpath(args.ktqlist)
    for tool in ("hyperfine", "strace", "/usr/bin/time", "prlimit", "cc"):
        need(tool)

    work = tempfile.mkdtemp(prefix="ktq-bench-")
    try:
        lister = os.path.join(work, "minimal_lister")
        # Built as a distribution would build a small C program: optimised,
        # linked with the shared C library.
        subprocess.run(["cc", "-O2", "-o", lister, os.path.join(ROOT, "bench", "minimal_lister.c")], check=True)
        ls = "sh -c 'exec ls -l -- *.ktq'"
        commands = {"ktqlist": ktqlist, "C lister": lister, "ls -l": ls}
        argvs = {"ktqlist": [ktqlist], "C lister": [lister], "ls -l": ["sh", "-c", "exec ls -l -- *.ktq"]}

        rows = []
        limit_note = ""
        for label, ktq, others in CASES:
            d = os.path.join(work, f"d{ktq}_{others}")
            make_dir(d, ktq, others)
            base = os.path.join(work, "base")
            make_dir(base, 0, ktq + others)
            full, problems = same_bytes(ktqlist, lister, d)
            if problems:
                sys.exit(f"{label}: the C lister does not write ktqlist's bytes: {'; '.join(problems)}")
            print(f"{label}: same bytes ({len(full.stdout)} on standard output, {len(full.stderr)} on standard error)",
                  file=sys.stderr)

            t = timings(commands, d, args.rounds, args.runs, work)
            med = {name: statistics.median(v) for name, v in t.items()}
            cell = {name: f"{ms(med[name])} ({ms(min(v))}–{ms(max(v))})" for name, v in t.items()}
            per_file = {}
            total = {}
            for name, argv in argvs.items():
                calls, writes = syscalls(argv, d, work)
                base_calls, base_writes = syscalls(argv, base, work)
                # ls -l lists every KTQ file; the others list 200.
                listed = ktq if name == "ls -l" else LISTED
                per_file[name] = f"{((calls - writes) - (base_calls - base_writes)) / listed:.2f}"
                total[name] = str(calls)
            peak = {name: str(peak_kib(argv, d, work)) for name, argv in argvs.items()}
            rows.append(
                f"| {label} | {cell['ktqlist']} | {cell['C lister']} | {med['ktqlist'] / med['C lister']:.2f} | "
                f"{cell['ls -l']} | {med['ktqlist'] / med['ls -l']:.2f} | "
                f"{per_file['ktqlist']} / {per_file['C lister']} / {per_file['ls -l']} | "
                f"{total['ktqlist']} / {total['C lister']} / {total['ls -l']} | "
                f"{peak['ktqlist']} / {peak['C lister']} / {peak['ls -l']} |")
            print(rows[-1], file=sys.stderr)

            if ktq == 100000:
                limited = run(["prlimit", f"--as={6 * 1024 * 1024}", "--", ktqlist], d, capture_output=True)
                whole = limited.returncode == 0 and limited.stdout == full.stdout
                limit_note = (f"Under a 6 MiB address-space limit (`prlimit --as=6291456`) ktqlist lists the "
                              f"100,000 KTQ files {'whole: status 0, the same bytes as without the limit' if whole else f'NOT whole: status {limited.returncode}'}.")
                if not whole:
                    print(limit_note, file=sys.stderr)
            shutil.rmtree(d)
            shutil.rmtree(base)

        runs_each = args.rounds * args.runs
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        version = subprocess.run(["hyperfine", "--version"], capture_output=True, text=True).stdout.strip()
        lines = [
            f"Measured {time.strftime('%Y-%m-%d', time.gmtime())} on {os.cpu_count()} cores ({os.uname().machine}), "
            f"{version}, load average {load} at the end; {runs_each} runs of each command in "
            f"{args.rounds} interleaved rounds. Times are medians with (min–max) in ms; the ratios are of "
            f"medians. Calls, calls per listed file and peak memory (KiB) read ktqlist / C lister / ls -l.",
            "",
            "| directory | ktqlist | C lister | ktqlist / C | ls -l | ktqlist / ls | calls per listed file, "
            "less writes | calls in all | peak memory KiB |",
            "|---|---|---|---|---|---|---|---|---|",
        ] + rows + ["", limit_note]
        table = "\n".join(lines) + "\n"
        with open(os.path.join(ROOT, "bench", "results.md"), "w") as f:
            f.write(table)
        sys.stdout.write(table)

        if args.update_readme:
            readme = os.path.join(ROOT, "README.md")
            with open(readme) as f:
                text = f.read()
            start = text.index("<!-- performance:start -->\n") + len("<!-- performance:start -->\n")
            end = text.index("<!-- performance:end -->")
            with open(readme, "w") as f:
                f.write(text[:start] + table + text[end:])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
