#!/usr/bin/env python3
"""Runs each program of bench/js with this engine's jsrun and with the duk
and mujs interpreters, checks that all print the same checksum, and prints
per-program time and peak-memory ratios (ours/peer) and their geometric means.

Time is the CPU time (user and system) of the engine's process, the median
of several rounds, each running every engine once in turn (the order
reversed every other round, so that ours and duk always run next to each
other), minus the engine's median on an empty file; a time ratio is the
median of the rounds' own ratios, as this machine's speed moves by half
from one second to the next and both engines of one round share it. CPU
time rather than the wall clock: a process that waits for a CPU another
process holds (the machine is shared) waits outside its own time, which
moved both engines' wall times by half from one run to the next.
A short program gets more rounds of ours and duk (up to three times as
many), until the two have run for 2 s.
Memory is the child's peak resident set. This script and every engine it
runs stay on the one CPU the script started on: the machine's CPUs run at
speeds that differ and change for minutes, and an engine placed on a slow
one while the other ran on a fast one moved a ratio by half (numeric 0.51 in
one run, 0.93 in the next); on one CPU both engines of a round meet the same
speed.

    bench/js_compare.py [--jsrun build/default/script/jsrun] [--runs 7] [names...]
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


# The kernel carries the peak of the process that forked into the child's
# peak across exec, so children are started from a small C launcher rather
# than from this interpreter. It prints "status seconds peak-KB cpu-seconds"
# on stderr.
LAUNCHER = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  (void)argc;
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = fork();
  if (pid == 0) { execvp(argv[1], argv + 1); _exit(127); }
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &b);
  fprintf(stderr, "%d %.6f %ld %.6f\n", status, (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9, ru.ru_maxrss,
          (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
  return 0;
}
"""
launcher = None


def build_launcher(workdir):
    global launcher
    src = os.path.join(workdir, "launch.c")
    launcher = os.path.join(workdir, "launch")
    with open(src, "w") as f:
        f.write(LAUNCHER)
    subprocess.check_call(["cc", "-O2", "-o", launcher, src])


def run(cmd):
    """Status, output, CPU seconds and peak KB of one run."""
    proc = subprocess.run([launcher] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status, _elapsed, peak, cpu = proc.stderr.decode().split()[-4:]
    return int(status), proc.stdout.decode("utf-8", "replace").strip(), float(cpu), int(peak)


def median(xs):
    xs = sorted(xs)
    m = len(xs) // 2
    return xs[m] if len(xs) % 2 else (xs[m - 1] + xs[m]) / 2


def interleaved(engines, path, runs, quick=(), quick_seconds=0.0):
    """Runs every engine once per round, in turn, the order reversed every
    other round, so that a change of load falls on all alike; then, while
    the engines named in quick have run for less than quick_seconds in all,
    more rounds of those alone (up to three times as many), as a program of
    a few tens of milliseconds needs many rounds for a median that holds.
    Per engine: last status (non-zero if any failed), output, median time,
    peak memory, and the time of every round (the first rounds of all line
    up)."""
    seen = {e: ([], 0, "", 0) for e in engines}

    def round_of(r, names):
        order = [(e, engines[e]) for e in names]
        for e, cmd in order if r % 2 == 0 else reversed(order):
            status, out, t, rss = run(cmd + [path])
            times, peak, _, failed = seen[e]
            times.append(t)
            seen[e] = (times, max(peak, rss), out, failed or status)

    for r in range(runs):
        round_of(r, list(engines))
    r = runs
    while quick and r < 3 * runs and sum(sum(seen[e][0]) for e in quick) < quick_seconds:
        round_of(r, list(quick))
        r += 1
    return {e: (failed, out, median(times), peak, times) for e, (times, peak, out, failed) in seen.items()}


def pin_to_one_cpu():
    """Pins this process, and so the engines it starts, to the CPU it runs
    on now; nothing when that cannot be read or set."""
    try:
        with open("/proc/self/stat") as f:
            # The fields after the command's closing parenthesis; "processor"
            # is the 39th field of the line.
            cpu = int(f.read().rsplit(")", 1)[1].split()[36])
        os.sched_setaffinity(0, {cpu})
    except (OSError, ValueError, IndexError):
        pass


def geomean(xs):
    xs = [x for x in xs if x > 0]
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jsrun", default=os.path.join(HERE, "..", "build", "default", "script", "jsrun"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    pin_to_one_cpu()

    engines = {"jsrun": [args.jsrun, "-v", "130"], "duk": ["duk"], "mujs": ["mujs"]}
    jsdir = os.path.join(HERE, "js")
    names = args.names or sorted(f[:-3] for f in os.listdir(jsdir) if f.endswith(".js"))

    work = tempfile.mkdtemp()
    build_launcher(work)
    empty = os.path.join(work, "empty.js")
    with open(empty, "w") as f:
        f.write("\n")
    # Start-up alone costs little to measure: more rounds hold its median.
    base = {e: r[2] for e, r in interleaved(engines, empty, 3 * args.runs).items()}

    peers = [e for e in engines if e != "jsrun"]
    ratios = {p: ([], []) for p in peers}
    failed = False
    header = "%-10s %9s %9s" % ("program", "jsrun s", "jsrun MB")
    for p in peers:
        header += " %9s %9s %8s %8s" % (p + " s", p + " MB", "t ratio", "m ratio")
    print(header)
    for name in names:
        path = os.path.join(jsdir, name + ".js")
        res = interleaved(engines, path, args.runs, ("jsrun", "duk"), 2.0)
        ours = res["jsrun"]
        t0 = max(ours[2] - base["jsrun"], 1e-4)
        line = "%-10s %9.3f %9.1f" % (name, t0, ours[3] / 1024)
        for p in peers:
            r = res[p]
            tp = max(r[2] - base[p], 1e-4)
            tr = median(
                [max(a - base["jsrun"], 1e-4) / max(b - base[p], 1e-4) for a, b in zip(ours[4], r[4])]
            )
            mr = ours[3] / r[3]
            ratios[p][0].append(tr)
            ratios[p][1].append(mr)
            line += " %9.3f %9.1f %8.2f %8.2f" % (tp, r[3] / 1024, tr, mr)
        print(line)
        sums = {e: r[1] for e, r in res.items()}
        if len(set(sums.values())) != 1 or any(r[0] for r in res.values()):
            failed = True
            print("  checksums differ or a run failed: %s" % sums)
    shutil.rmtree(work, ignore_errors=True)
    for p in peers:
        print("geometric mean ours/%s: time %.2f, peak memory %.2f" % (p, geomean(ratios[p][0]), geomean(ratios[p][1])))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
