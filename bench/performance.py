#!/usr/bin/env python3
"""ktqlist beside the least a C program needs to write the same bytes
(bench/minimal_lister.c) and beside `ls -l -- *.ktq`: warm on the disk
(ext4) and on tmpfs, cold on the disk, and on a slow share.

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

Ratios are medians of per-round ratios: in each round the median time of
ktqlist over that of the other command, so that a slow spell of the
machine, which touches the commands of one round alike, cancels out.

Cold: before every run the system's caches are dropped (root), then each
program is started once in an empty directory, so that the programs and
their libraries are loaded again and only the directory and the files
listed are cold. The slow share is bench/slow_fs.c, a FUSE file system
(libfuse3) serving a directory with a set delay before each answer, many
answers at once, nothing cached by the kernel; its requests are counted
per listed file. Beside it, answering after 1 ms and after 10 ms, ktqlist
is timed against the overlapped yardsticks: the C lister built to open
every file, take its status and read it on N threads, one file at a time
each (N as many as the CPUs, 32 and 64), so that N answers are awaited at
once.

Writes bench/results.md; with --update-readme also the Performance table
of README.md. Usage:
  bench/performance.py [--update-readme] [--rounds N] [--runs N]
                       [--cold-rounds N] [--share-delay-us N] [--overlap-delays-us N,N] [--fs-rounds N] [--fs-kinds ext4,xfs,btrfs,overlay]
                       [--only warm,tmpfs,cold,share,fs] [ktqlist]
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

# (label, where, KTQ files, other files); "disk" is the temporary folder's
# file system, "tmpfs" /dev/shm. The files are made in ascending order, so
# that tmpfs, which lists the newest first, gives the names in descending
# order: every one of them goes through the kept 200.
CASES = [
    ("200 KTQ files", "disk", 200, 0),
    ("200 among 20,000 others", "disk", 200, 20000),
    ("200 among 200,000 others", "disk", 200, 200000),
    ("5,000 KTQ files", "disk", 5000, 0),
    ("100,000 KTQ files", "disk", 100000, 0),
    ("5,000 KTQ files", "tmpfs", 5000, 0),
    ("100,000 KTQ files", "tmpfs", 100000, 0),
]
# (label, KTQ files, other files, CPUs the commands may use: None for all).
COLD_CASES = [("200 KTQ files, cold", 200, 0, None), ("200 KTQ files, cold, on four CPUs", 200, 0, 4),
              ("200 KTQ files, cold, on one CPU", 200, 0, 1)]
SHARE_CASES = [("200 KTQ files", 200, 0), ("200 among 2,000 others", 200, 2000)]
# File systems made for their rows on loop images (root): each with 200 KTQ
# files warm, and cold on one CPU and on four. "overlay" is overlayfs over
# ext4, as a container's root is: the files in its lower layer.
FS_KINDS = ["ext4", "xfs", "btrfs", "overlay"]
FS_COLD_CPUS = [1, 4]


ROWS_EXPLAINED = (
    "Warm rows: on the disk (ext4) and on tmpfs; the files are made in ascending order, and tmpfs lists the "
    "newest first, so there every name goes through the 200 kept. Cold: before every run the caches are "
    "dropped, then each program is started once in an empty directory, so that only the directory and the "
    "files listed are cold; on four CPUs and on one, every command runs under `taskset` on the last CPUs "
    "the benchmark may use. CPU time is user and system time, the median over the rounds of each round's "
    "mean. Share: `bench/slow_fs.c`, a FUSE file system that serves a directory, answers "
    "every request after 1 ms, many at once, and lets the kernel keep nothing (no attributes, names or "
    "contents); requests answered are counted per listed file. ktqlist's 4 calls per listed file are the "
    "open, the status of the file opened (the one the open brought along: a share is not asked again), one "
    "read that takes only what the cache holds, the close. How the files are read ahead follows the file "
    "system's kind (statfs): on a disk, at the first file that the cache does not hold (on overlayfs, which "
    "cannot say, the first that takes longer than 30 µs), the rest are opened and the kernel is asked to read "
    "them ahead (posix_fadvise), on as many threads as the CPUs ktqlist may use up to what pays there (ext4 "
    "and overlayfs 4, each thread telling the kernel of 24 files at a time; XFS and btrfs 1), then read; "
    "on overlayfs an open that waits for the disk starts this at once; on tmpfs one file after another; on "
    "a network or FUSE file system 64 helper threads from the first file on, each with one file open at a time. Made file "
    "systems: a 512 MiB loop image each (direct I/O, so that a cold read goes to the disk once), overlayfs "
    "with its files in the lower layer of an ext4 one; beside them the C lister built to open every file "
    "and advise the kernel first, on one thread and on four. Under strace every file is slow, so on a "
    "file system of no kind known that cannot say, the helpers start there and add their calls to that count.")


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


def timings(commands, cwd, rounds, runs, work, prepare=None, warmup=2):
    """All wall times of each command, in seconds, over interleaved rounds,
    and each round's median of each command, with its mean CPU time (user
    and system) under the name "cpu <command>"."""
    names = list(commands)
    times = {name: [] for name in names}
    per_round = []
    out = os.path.join(work, "round.json")
    for r in range(rounds):
        # Each command takes each place in turn: the first of a round runs
        # measurably slower, whichever it is.
        order = names[r % len(names):] + names[:r % len(names)]
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out]
        if prepare is not None:
            argv += ["--prepare", prepare]
        for name in order:
            argv += ["--command-name", name, commands[name]]
        run(argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        medians = {}
        with open(out) as f:
            for result in json.load(f)["results"]:
                times[result["command"]] += result["times"]
                medians[result["command"]] = statistics.median(result["times"])
                medians["cpu " + result["command"]] = result["user"] + result["system"]
        per_round.append(medians)
    return times, per_round


def round_ratio(per_round, a, b):
    """The median of the per-round ratios a / b, with the middle half of them."""
    ratios = sorted(m[a] / m[b] for m in per_round)
    if len(ratios) < 4:
        return f"{statistics.median(ratios):.2f}"
    q = statistics.quantiles(ratios, n=4)
    return f"{statistics.median(ratios):.2f} [{q[0]:.2f}–{q[2]:.2f}]"


def cpu_cell(per_round):
    """Median over the rounds of each command's CPU time, in ms, and of the
    per-round ratio ktqlist / ls -l."""
    cpu = {name: statistics.median(m["cpu " + name] for m in per_round) for name in ("ktqlist", "C lister", "ls -l")}
    return (f"{ms(cpu['ktqlist'])} / {ms(cpu['C lister'])} / {ms(cpu['ls -l'])} | "
            f"{round_ratio(per_round, 'cpu ktqlist', 'cpu ls -l')}")


def pinned(argv, cpus):
    """The command on the first cpus CPUs this process may use (taskset)."""
    if cpus is None:
        return argv
    mine = sorted(os.sched_getaffinity(0))
    # The last ones: the first CPUs take most of the machine's interrupts.
    chosen = ",".join(str(c) for c in mine[-cpus:])
    return f"taskset -c {chosen} {argv}"


def fs_type(path):
    """The file system a folder is on, as the mount table names it."""
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], capture_output=True, text=True)
    if found.returncode == 0 and found.stdout.strip():
        return found.stdout.split()[0]
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()


def start_cost(argv, cwd, work):
    """Page faults and system calls before the scan begins (the query of
    the current directory, the first thing either program asks)."""
    trace = os.path.join(work, "start.trace")
    run(["strace", "-o", trace] + argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls = None
    with open(trace) as f:
        for n, line in enumerate(f):
            if line.startswith("getcwd("):
                calls = n - 1  # less the execve
                break
    faults = None
    if shutil.which("perf") is not None:
        data = os.path.join(work, "start.perf")
        run(["perf", "record", "-q", "-e", "page-faults", "-e", "syscalls:sys_enter_getcwd", "-c", "1", "-o", data]
            + argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        script = subprocess.run(["perf", "script", "-i", data, "-F", "event"], capture_output=True, text=True)
        faults = 0
        for line in script.stdout.splitlines():
            if "getcwd" in line:
                break
            if "page-faults" in line:
                faults += 1
    total = os.path.join(work, "faults")
    run(["/usr/bin/time", "-f", "%R", "-o", total] + argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(total) as f:
        all_faults = int(f.read().split()[-1])
    return calls, faults, all_faults


class slow_share:
    """bench/slow_fs.c mounted over a directory, for as long as it is used."""

    def __init__(self, program, source, mount, delay_us):
        self.mount = mount
        self.log = mount + ".log"
        os.makedirs(mount, exist_ok=True)
        self.process = subprocess.Popen([program, source, mount, str(delay_us), "-f"], stdout=subprocess.DEVNULL,
                                        stderr=open(self.log, "w"))
        for _ in range(500):
            if os.path.ismount(mount):
                return
            time.sleep(0.01)
        sys.exit(f"the slow file system did not mount on {mount}")

    def close(self):
        """Unmounts it: the requests it answered, by kind."""
        subprocess.run(["fusermount3", "-u", self.mount], check=False)
        self.process.wait()
        answered = {}
        with open(self.log) as f:
            for line in f:
                kind, _, count = line.partition(" ")
                if count.strip().isdigit():
                    answered[kind] = int(count)
        return answered


class made_fs:
    """A file system of one kind on a loop image of its own, mounted for as
    long as it is used; overlayfs over an ext4 one. Everything is unmounted
    and detached again, whatever happens."""

    def __init__(self, kind, work):
        self.mounts = []
        self.loop = None
        try:
            self.base = os.path.join(work, f"fs-{kind}")
            os.makedirs(self.base)
            under = "ext4" if kind == "overlay" else kind
            image = os.path.join(self.base, "image")
            with open(image, "wb") as f:
                f.truncate(512 * 1024 * 1024)
            mkfs = {"ext4": ["mkfs.ext4", "-q", "-F"], "xfs": ["mkfs.xfs", "-q", "-f"], "btrfs": ["mkfs.btrfs", "-q", "-f"]}
            subprocess.run(mkfs[under] + [image], check=True, stdout=subprocess.DEVNULL)
            # Direct I/O on the image: a cold read goes to the disk once, not
            # through the cache of the image's own file system as well.
            self.loop = subprocess.run(["losetup", "--find", "--show", "--direct-io=on", image], check=True,
                                       capture_output=True, text=True).stdout.strip()
            disk = os.path.join(self.base, "disk")
            os.makedirs(disk)
            self._mount(["mount", self.loop, disk], disk)
            self.path = disk
            if kind == "overlay":
                for part in ("lower", "upper", "work"):
                    os.makedirs(os.path.join(disk, part))
                merged = os.path.join(self.base, "merged")
                os.makedirs(merged)
                options = f"lowerdir={disk}/lower,upperdir={disk}/upper,workdir={disk}/work"
                self._mount(["mount", "-t", "overlay", "overlay", "-o", options, merged], merged)
                self.lower = os.path.join(disk, "lower")
                self.path = merged
            else:
                self.lower = disk
        except BaseException:
            self.close()
            raise

    def _mount(self, argv, where):
        subprocess.run(argv, check=True)
        self.mounts.append(where)

    def close(self):
        for where in reversed(self.mounts):
            subprocess.run(["umount", where], check=False)
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], check=False)
        shutil.rmtree(self.base, ignore_errors=True)


def settle():
    """Waits for the disk to finish what the rows before left it (the
    folders of 200,000 files written and removed): the cold rows time the
    disk too."""
    os.sync()
    for _ in range(60):
        with open("/proc/meminfo") as f:
            busy = sum(int(line.split()[1]) for line in f if line.startswith(("Dirty:", "Writeback:")))
        if busy < 1024:
            break
        time.sleep(0.5)
    # The journal's commit and the discards of freed blocks follow within
    # a few seconds.
    time.sleep(10)


def cold_prepare(programs, empty):
    """Drops the caches, then loads the programs again where nothing is listed."""
    reload = "; ".join(f"(cd {empty} && {c}) >/dev/null 2>&1 </dev/null" for c in programs)
    return f"sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches; {reload}; true'"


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


def time_cells(t):
    """Each command's median wall time, and its cell: median (min–max) in ms."""
    med = {name: statistics.median(v) for name, v in t.items()}
    return med, {name: f"{ms(med[name])} ({ms(min(v))}–{ms(max(v))})" for name, v in t.items()}


def slow_row(label, cell, per_round, rest):
    """A row of the cold or slow table: the times, the ratios, the CPU time, then rest."""
    return (f"| {label} | {cell['ktqlist']} | {cell['C lister']} | "
            f"{round_ratio(per_round, 'ktqlist', 'C lister')} | {cell['ls -l']} | "
            f"{round_ratio(per_round, 'ktqlist', 'ls -l')} | {cpu_cell(per_round)} | {rest}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--update-readme", action="store_true")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-rounds", type=int, default=10)
    parser.add_argument("--share-rounds", type=int, default=10)
    parser.add_argument("--share-delay-us", type=int, default=1000)
    parser.add_argument("--overlap-delays-us", default="1000,10000")
    parser.add_argument("--overlap-rounds", type=int, default=6)
    parser.add_argument("--fs-rounds", type=int, default=10)
    parser.add_argument("--fs-kinds", default=",".join(FS_KINDS))
    parser.add_argument("--only", default="warm,tmpfs,cold,share,fs")
    parser.add_argument("ktqlist", nargs="?", default=os.path.join(ROOT, "build", "ktqlist"))
    args = parser.parse_args()
    parts = set(args.only.split(","))
    ktqlist = os.path.realpath(args.ktqlist)
    for tool in ("hyperfine", "strace", "/usr/bin/time", "prlimit", "cc"):
        need(tool)

    work = tempfile.mkdtemp(prefix="ktq-bench-")
    shm_work = None
    try:
        lister = os.path.join(work, "minimal_lister")
        # Built as a distribution would build a small C program: optimised,
        # linked with the shared C library.
        subprocess.run(["cc", "-O2", "-o", lister, os.path.join(ROOT, "bench", "minimal_lister.c")], check=True)
        # The yardsticks for a cold disk: every file opened and the kernel
        # advised first, on one thread and on four.
        advising = {}
        for threads in (1, 4):
            advising[threads] = os.path.join(work, f"advise_lister{threads}")
            subprocess.run(["cc", "-O2", f"-DOPEN_AHEAD={threads}", "-o", advising[threads],
                            os.path.join(ROOT, "bench", "minimal_lister.c"), "-lpthread"], check=True)
        # The yardsticks for a share: every file opened, its status taken and
        # read on N threads, one file at a time each.
        overlapped = {}
        for threads in sorted({len(os.sched_getaffinity(0)), 32, 64}):
            overlapped[threads] = os.path.join(work, f"overlapped_lister{threads}")
            subprocess.run(["cc", "-O2", f"-DOPEN_AHEAD={threads}", "-DREAD_AHEAD", "-o", overlapped[threads],
                            os.path.join(ROOT, "bench", "minimal_lister.c"), "-lpthread"], check=True)
        ls = "sh -c 'exec ls -l -- *.ktq'"
        commands = {"ktqlist": ktqlist, "C lister": lister, "ls -l": ls}
        argvs = {"ktqlist": [ktqlist], "C lister": [lister], "ls -l": ["sh", "-c", "exec ls -l -- *.ktq"]}
        disk_type = fs_type(work)
        places = {"disk": work}
        if "tmpfs" in parts and os.path.isdir("/dev/shm") and fs_type("/dev/shm") == "tmpfs":
            shm_work = tempfile.mkdtemp(prefix="ktq-bench-", dir="/dev/shm")
            places["tmpfs"] = shm_work

        def checked(label, d):
            full, problems = same_bytes(ktqlist, lister, d)
            if problems:
                sys.exit(f"{label}: the C lister does not write ktqlist's bytes: {'; '.join(problems)}")
            print(f"{label}: same bytes ({len(full.stdout)} on standard output, {len(full.stderr)} on standard error)",
                  file=sys.stderr)
            return full

        rows = []
        limit_note = ""
        start_note = ""
        for label, where, ktq, others in CASES:
            if where not in places or ("warm" if where == "disk" else "tmpfs") not in parts:
                continue
            kind = disk_type if where == "disk" else "tmpfs"
            d = os.path.join(places[where], f"d{ktq}_{others}")
            make_dir(d, ktq, others)
            base = os.path.join(places[where], "base")
            make_dir(base, 0, ktq + others)
            full = checked(f"{label} ({kind})", d)

            t, per_round = timings(commands, d, args.rounds, args.runs, work)
            _, cell = time_cells(t)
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
                f"| {label}, warm, {kind} | {cell['ktqlist']} | {cell['C lister']} | "
                f"{round_ratio(per_round, 'ktqlist', 'C lister')} | "
                f"{cell['ls -l']} | {round_ratio(per_round, 'ktqlist', 'ls -l')} | "
                f"{per_file['ktqlist']} / {per_file['C lister']} / {per_file['ls -l']} | "
                f"{total['ktqlist']} / {total['C lister']} / {total['ls -l']} | "
                f"{peak['ktqlist']} / {peak['C lister']} / {peak['ls -l']} |")
            print(rows[-1], file=sys.stderr)

            if where == "disk" and ktq == 200 and others == 0:
                k = start_cost([ktqlist], d, work)
                c = start_cost([lister], d, work)
                faults = (f"{k[1]} / {c[1]} page faults" if k[1] is not None else "page faults not counted (no perf)")
                start_note = (f"Before the scan (up to the query of the current directory), 200 KTQ files, warm: "
                              f"{k[0]} / {c[0]} system calls and {faults}, ktqlist / C lister; in the whole run "
                              f"{k[2]} / {c[2]} page faults.")
            if ktq == 100000 and where == "disk":
                limited = run(["prlimit", f"--as={6 * 1024 * 1024}", "--", ktqlist], d, capture_output=True)
                whole = limited.returncode == 0 and limited.stdout == full.stdout
                limit_note = (f"Under a 6 MiB address-space limit (`prlimit --as=6291456`) ktqlist lists the "
                              f"100,000 KTQ files {'whole: status 0, the same bytes as without the limit' if whole else f'NOT whole: status {limited.returncode}'}.")
                if not whole:
                    print(limit_note, file=sys.stderr)
            shutil.rmtree(d)
            shutil.rmtree(base)

        slow_rows = []
        cold_note = ""
        if "cold" in parts:
            if os.geteuid() != 0 or not os.access("/proc/sys/vm/drop_caches", os.W_OK):
                cold_note = "Cold runs not measured: dropping the caches needs root."
            else:
                settle()
            for label, ktq, others, cpus in COLD_CASES if not cold_note else []:
                if cpus is not None and (shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < cpus):
                    continue
                d = os.path.join(work, f"cold{ktq}_{others}")
                make_dir(d, ktq, others)
                empty = os.path.join(work, "empty")
                os.makedirs(empty, exist_ok=True)
                checked(label, d)
                prepare = cold_prepare((ktqlist, lister, "ls -l -- *.ktq"), empty)
                on_cpus = {name: pinned(c, cpus) for name, c in commands.items()}
                t, per_round = timings(on_cpus, d, args.cold_rounds, 3, work, prepare=prepare, warmup=0)
                _, cell = time_cells(t)
                slow_rows.append(slow_row(f"{label}, {disk_type}", cell, per_round, "|"))
                print(slow_rows[-1], file=sys.stderr)
                shutil.rmtree(d)

        fs_rows = []
        fs_note = ""
        if "fs" in parts:
            tools = ("losetup", "mount", "umount", "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs")
            if os.geteuid() != 0 or any(shutil.which(t) is None for t in tools):
                fs_note = ("File systems on loop images not measured: they need root, util-linux and the mkfs "
                           "tools (scripts/setup.sh bench).")
            empty = os.path.join(work, "empty")
            os.makedirs(empty, exist_ok=True)
            for kind in args.fs_kinds.split(",") if not fs_note else []:
                made = made_fs(kind, work)
                try:
                    d = os.path.join(made.lower, "d200")
                    make_dir(d, LISTED, 0)
                    seen = os.path.join(made.path, "d200")
                    checked(f"200 KTQ files on {kind}", seen)
                    for threads, c in advising.items():
                        _, problems = same_bytes(ktqlist, c, seen)
                        if problems:
                            sys.exit(f"the yardstick advising on {threads} does not write ktqlist's bytes: "
                                     f"{'; '.join(problems)}")
                    name = "overlayfs over ext4" if kind == "overlay" else kind
                    t, per_round = timings(commands, seen, args.rounds, args.runs, work)
                    _, cell = time_cells(t)
                    fs_rows.append(slow_row(f"200 KTQ files, warm, {name}", cell, per_round, "| |"))
                    print(fs_rows[-1], file=sys.stderr)
                    for cpus in FS_COLD_CPUS:
                        if shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < cpus:
                            continue
                        with_advice = dict(commands)
                        for threads in (1, 4) if cpus >= 4 else (1,):
                            with_advice[f"advise on {threads}"] = advising[threads]
                        on_cpus = {n: pinned(c, cpus) for n, c in with_advice.items()}
                        t, per_round = timings(on_cpus, seen, args.fs_rounds, 3, work,
                                               prepare=cold_prepare([ktqlist, lister, "ls -l -- *.ktq"] + [
                                                   c for n, c in with_advice.items() if n.startswith("advise")], empty),
                                               warmup=0)
                        med, cell = time_cells(t)
                        where = "one CPU" if cpus == 1 else f"{cpus} CPUs"
                        advice = " / ".join(ms(med[f"advise on {k}"]) for k in (1, 4) if f"advise on {k}" in med)
                        fs_rows.append(slow_row(f"200 KTQ files, cold, {name}, {where}", cell, per_round,
                                                f"{advice} | {round_ratio(per_round, 'ktqlist', 'advise on 1')} |"))
                        print(fs_rows[-1], file=sys.stderr)
                finally:
                    made.close()

        share_note = ""
        overlap_rows = []
        if "share" in parts:
            fs_program = os.path.join(work, "slow_fs")
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True, text=True)
            built = flags.returncode == 0 and subprocess.run(
                ["cc", "-O2", "-o", fs_program, os.path.join(ROOT, "bench", "slow_fs.c")] + flags.stdout.split()
            ).returncode == 0
            if not built or not os.path.exists("/dev/fuse") or shutil.which("fusermount3") is None:
                share_note = "Slow share not measured: it needs libfuse3 (scripts/setup.sh bench) and /dev/fuse."
            for label, ktq, others in SHARE_CASES if not share_note else []:
                source = os.path.join(work, f"share{ktq}_{others}")
                make_dir(source, ktq, others)
                mount = os.path.join(work, "mnt")
                share = slow_share(fs_program, source, mount, args.share_delay_us)
                try:
                    checked(f"{label} on the share", mount)
                    t, per_round = timings(commands, mount, args.share_rounds, 3, work, warmup=1)
                finally:
                    share.close()
                requests = {}
                for name, argv in argvs.items():
                    share = slow_share(fs_program, source, mount, args.share_delay_us)
                    try:
                        run(argv, mount, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    finally:
                        answered = share.close()
                    requests[name] = f"{sum(answered.values()) / ktq:.2f}"
                _, cell = time_cells(t)
                slow_rows.append(slow_row(f"{label}, share answering after {args.share_delay_us / 1000:g} ms", cell,
                                          per_round,
                                          f"{requests['ktqlist']} / {requests['C lister']} / {requests['ls -l']} |"))
                print(slow_rows[-1], file=sys.stderr)
                shutil.rmtree(source)
            for delay in [int(d) for d in args.overlap_delays_us.split(",")] if not share_note else []:
                source = os.path.join(work, "share-overlap")
                make_dir(source, LISTED, 0)
                mount = os.path.join(work, "mnt")
                share = slow_share(fs_program, source, mount, delay)
                named = {"ktqlist": ktqlist}
                named.update({f"on {n}": c for n, c in overlapped.items()})
                try:
                    for n, c in overlapped.items():
                        _, problems = same_bytes(ktqlist, c, mount)
                        if problems:
                            sys.exit(f"the yardstick overlapped on {n} does not write ktqlist's bytes: "
                                     f"{'; '.join(problems)}")
                    t, per_round = timings(named, mount, args.overlap_rounds, 3, work, warmup=1)
                finally:
                    share.close()
                med, _ = time_cells(t)
                cells = " | ".join(f"{ms(med[f'on {n}'])} | {round_ratio(per_round, 'ktqlist', f'on {n}')}"
                                   for n in overlapped)
                overlap_rows.append(f"| 200 KTQ files, answering after {delay / 1000:g} ms | {ms(med['ktqlist'])} | "
                                    f"{cells} |")
                print(overlap_rows[-1], file=sys.stderr)
                shutil.rmtree(source)

        runs_each = args.rounds * args.runs
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        version = subprocess.run(["hyperfine", "--version"], capture_output=True, text=True).stdout.strip()
        lines = [
            ROWS_EXPLAINED,
            "",
            f"Measured {time.strftime('%Y-%m-%d', time.gmtime())} on {os.cpu_count()} cores ({os.uname().machine}), "
            f"{version}, load average {load} at the end. Warm: {runs_each} runs of each command in "
            f"{args.rounds} interleaved rounds; cold: {args.cold_rounds * 3} runs in {args.cold_rounds} rounds; "
            f"share: {args.share_rounds * 3} runs in {args.share_rounds} rounds; made file systems, warm as "
            f"warm, cold: {args.fs_rounds * 3} runs in {args.fs_rounds} rounds. Times are medians with "
            f"(min–max) in ms; ratios are the median of per-round ratios [middle half of them]. Calls, calls per "
            f"listed file, peak memory (KiB) and requests read ktqlist / C lister / ls -l.",
            "",
            "| directory | ktqlist | C lister | ktqlist / C | ls -l | ktqlist / ls | calls per listed file, "
            "less writes | calls in all | peak memory KiB |",
            "|---|---|---|---|---|---|---|---|---|",
        ] + rows
        if fs_rows:
            lines += ["",
                      "| file system made for the row | ktqlist | C lister | ktqlist / C | ls -l | ktqlist / ls | "
                      "CPU time (user+sys) ms | CPU ktqlist / ls | open and advise on 1 / 4 threads | "
                      "ktqlist / advise on 1 |",
                      "|---|---|---|---|---|---|---|---|---|---|"] + fs_rows
        if slow_rows:
            lines += ["",
                      "| directory, cold or slow | ktqlist | C lister | ktqlist / C | ls -l | ktqlist / ls | "
                      "CPU time (user+sys) ms | CPU ktqlist / ls | requests answered per listed file |",
                      "|---|---|---|---|---|---|---|---|---|"] + slow_rows
        if overlap_rows:
            heads = " | ".join(f"overlapped on {n} | ktqlist / on {n}" for n in overlapped)
            lines += ["",
                      f"| share, overlapped yardsticks ({args.overlap_rounds * 3} runs in {args.overlap_rounds} "
                      f"rounds) | ktqlist | {heads} |",
                      "|---|---|" + "---|---|" * len(overlapped)] + overlap_rows
        lines += [""] + [note for note in (start_note, limit_note, cold_note, fs_note, share_note) if note]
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
        if shm_work is not None:
            shutil.rmtree(shm_work, ignore_errors=True)


if __name__ == "__main__":
    main()
