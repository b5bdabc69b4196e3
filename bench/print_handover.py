#!/usr/bin/env python3
"""How fast ktqprint hands its job to the print service, beside lp(1)
handing over the same list.

A private CUPS scheduler of the bench's own (a temporary directory, a
socket there) has two queues, both paused so that jobs are accepted and
wait: a raw queue (no driver) and a PPD queue (cups-filters' Generic PDF
Printer). ktqprint prints the list of 200 KTQ files (code page 437
descriptions) on each; lp prints the same list: on the raw queue the exact
bytes with `-o raw`, on the PPD queue the UTF-8 text with the page options
ktqprint's job carried. Each run is timed from its start to its end, which
comes once the scheduler has accepted the whole job. The two commands run
in interleaved rounds, each first in every other round; the queue's jobs
are purged between rounds (not timed), so every round meets the same
scheduler. The ratio of a round is ktqprint's time over lp's; the table
gives the median of the ratios and the medians and ranges of the times.
System calls are counted once each with strace -f -c.

Usage:
  bench/print_handover.py [--rounds N] [--update-readme] [ktqprint]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PDF_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
START = "<!-- print-handover:start -->"
END = "<!-- print-handover:end -->"


def need(path):
    if shutil.which(path) is None and not os.path.exists(path):
        sys.exit(f"{path} is needed: scripts/setup.sh")


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def start_cupsd(root):
    for sub in ["bin/backend", "spool", "tmp", "cache", "state", "log", "out"]:
        os.makedirs(os.path.join(root, sub))
    os.chmod(root, 0o755)
    os.chmod(os.path.join(root, "out"), 0o777)
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    for sub in ["daemon", "filter", "driver"]:
        os.symlink("/usr/lib/cups/" + sub, os.path.join(root, "bin", sub))
    write(os.path.join(root, "bin/backend/capture"),
          "#!/bin/sh\n[ $# -eq 0 ] && exit 0\ncat ${6:+\"$6\"} > /dev/null\n", 0o700)
    sock = os.path.join(root, "cups.sock")
    write(os.path.join(root, "cupsd.conf"),
          f"Listen {sock}\nLogLevel warn\nWebInterface No\nBrowsing Off\nMaxJobs 0\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
    write(os.path.join(root, "cups-files.conf"),
          f"ServerRoot {root}\nServerBin {root}/bin\nDataDir /usr/share/cups\nRequestRoot {root}/spool\n"
          f"TempDir {root}/tmp\nCacheDir {root}/cache\nStateDir {root}/state\n"
          f"AccessLog {root}/log/access_log\nErrorLog {root}/log/error_log\nPageLog {root}/log/page_log\n")
    proc = subprocess.Popen(["cupsd", "-f", "-c", f"{root}/cupsd.conf", "-s", f"{root}/cups-files.conf"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    for _ in range(600):
        if os.path.exists(sock):
            break
        time.sleep(0.05)
    return proc, sock


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--update-readme", action="store_true")
    ap.add_argument("ktqprint", nargs="?", default=os.path.join(ROOT, "build", "ktqprint"))
    args = ap.parse_args()
    for tool in ["cupsd", "lpadmin", "lp", "cupsdisable", "cancel", "strace", PDF_PPD, args.ktqprint]:
        need(tool)
    ktqprint = os.path.abspath(args.ktqprint)

    work = tempfile.mkdtemp(prefix="ktq-bench-")
    proc = None
    try:
        root = os.path.join(work, "cups")
        os.makedirs(root)
        proc, sock = start_cupsd(root)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, CUPS_SERVER=sock, HOME=home, LC_ALL="C.UTF-8")
        env.pop("LPDEST", None)
        env.pop("PRINTER", None)

        def admin(*argv):
            subprocess.run(list(argv), env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        admin("lpadmin", "-p", "raw", "-E", "-v", "capture:/")
        admin("lpadmin", "-p", "ppd", "-E", "-v", "capture:/", "-P", PDF_PPD, "-o", "PageSize=A4")
        for q in ["raw", "ppd"]:
            admin("cupsdisable", q)

        # The list: 200 KTQ files with code page 437 descriptions.
        listdir = os.path.join(work, "list")
        os.makedirs(listdir)
        for k in range(200):
            desc = [b"Caf\x82 \x84\x81\xe1", b"\xc9\xcd\xcd\xbb \xb3\xdb\xb3 %d" % k, b"n\xff%d" % k][k % 3]
            with open(os.path.join(listdir, "k%03d.ktq" % k), "wb") as f:
                f.write(b"\0" * 56 + desc + b"\0" + b"\xff" * 39)

        def run(argv, queue):
            e = dict(env, PRINTER=queue)
            t0 = time.perf_counter()
            r = subprocess.run(argv, cwd=listdir, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            t = time.perf_counter() - t0
            if r.returncode != 0:
                sys.exit(f"{argv[0]} failed on {queue}: {r.stderr.decode(errors='replace')}")
            return t

        def purge():
            admin("cancel", "-a", "-x")

        # What lp is to send: ktqprint's own job, as the scheduler kept it.
        run([ktqprint], "raw")
        spool = os.path.join(root, "spool")
        exact_doc = max((os.path.join(spool, f) for f in os.listdir(spool) if f.startswith("d")),
                        key=os.path.getmtime)
        exact = os.path.join(work, "exact.bin")
        shutil.copy(exact_doc, exact)
        with open(exact, "rb") as f:
            data = f.read()
        # The text: each description byte as its character in UTF-8 (the
        # page options on A4 are ktqprint's own: 10 an inch, 6 lines).
        text_bytes = data.decode("cp437").replace("\u00ff", "\u00a0").encode("utf-8")
        text = os.path.join(work, "text.txt")
        with open(text, "wb") as f:
            f.write(text_bytes)
        purge()
        page = ["lpi=6", "cpi=10", "prettyprint=false", "page-top=36", "page-bottom=36",
                "orientation-requested=3", "columns=1"]
        lp_cmd = {
            "raw": ["lp", "-o", "raw", exact],
            "ppd": ["lp"] + [a for o in page for a in ("-o", o)] + [text],
        }

        results = {}
        for queue in ["raw", "ppd"]:
            ktq_t, lp_t, ratios = [], [], []
            for rnd in range(args.rounds):
                pair = [("ktq", [ktqprint]), ("lp", lp_cmd[queue])]
                if rnd % 2:
                    pair.reverse()
                got = {}
                for name, argv in pair:
                    got[name] = run(argv, queue)
                purge()
                ktq_t.append(got["ktq"])
                lp_t.append(got["lp"])
                ratios.append(got["ktq"] / got["lp"])
            calls = {}
            for name, argv in [("ktq", [ktqprint]), ("lp", lp_cmd[queue])]:
                out = os.path.join(work, "strace.txt")
                subprocess.run(["strace", "-f", "-c", "-o", out] + argv, cwd=listdir, env=dict(env, PRINTER=queue),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               check=True)
                total, polls = 0, 0
                with open(out) as f:
                    for line in f:
                        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
                        if m:
                            if m.group(2) == "total":
                                total = int(m.group(1))
                            elif m.group(2) in ("poll", "ppoll"):
                                polls += int(m.group(1))
                calls[name] = (total, polls)
                purge()
            results[queue] = (ktq_t, lp_t, ratios, calls)
    finally:
        if proc is not None:
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)

    def ms(ts):
        return f"{statistics.median(ts) * 1000:.2f} ({min(ts) * 1000:.2f}–{max(ts) * 1000:.2f})"

    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    lines = [
        f"Measured {time.strftime('%Y-%m-%d')} on {os.cpu_count()} cores, {args.rounds} interleaved rounds per "
        f"queue, load average {load} at the end. Times from start to the job accepted, medians with (min–max) "
        "in ms; the ratio is the median of the rounds' ratios. Calls: all system calls / poll calls of one run "
        "(strace -f -c); the reads of the scheduler's answers vary from run to run with how they arrive.",
        "",
        "| queue (paused) | ktqprint | lp | ktqprint / lp | limit | calls ktqprint | calls lp |",
        "|---|---|---|---|---|---|---|",
    ]
    for queue, label, against, limit in [("raw", "raw, no driver", "`lp -o raw`", 1.10),
                                         ("ppd", "Generic PDF PPD, A4", "`lp` with the page options", 1.15)]:
        ktq_t, lp_t, ratios, calls = results[queue]
        ratio = statistics.median(ratios)
        lines.append(f"| {label} | {ms(ktq_t)} | {ms(lp_t)} ({against}) | {ratio:.3f} | {limit:.2f} | "
                     f"{calls['ktq'][0]} / {calls['ktq'][1]} | {calls['lp'][0]} / {calls['lp'][1]} |")
    table = "\n".join(lines)
    print(table)
    if args.update_readme:
        readme = os.path.join(ROOT, "README.md")
        with open(readme) as f:
            body = f.read()
        if START not in body or END not in body:
            sys.exit("README.md has no print-handover markers")
        head, rest = body.split(START, 1)
        _, tail = rest.split(END, 1)
        with open(readme, "w") as f:
            f.write(head + START + "\n" + table + "\n" + END + tail)


if __name__ == "__main__":
    main()
