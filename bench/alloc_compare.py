#!/usr/bin/env python3
"""Runs the allocation phases on this allocator, the C library's, jemalloc
and mimalloc (the C library's build with LD_PRELOAD), each several times,
checks that every run read back the same checksums, and prints the median time
of each phase over rounds that run every side in turn, peak memory, and ours/peer ratios, then whether the goals
are met (small, large and realloc each within glibc's time, their total
within 1.2 times jemalloc's, their peak no higher than glibc's).

The release phase runs in a process of its own, so that the peak of the
other three stays what it was and the release phase has its own peak.

usage: alloc_compare.py BUILD_DIR [runs] [scale]
"""
import os
import subprocess
import sys

PRELOADS = {
    "jemalloc": "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2",
    "mimalloc": "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2",
}
# Phases run together in one process, with the name their peak is shown under.
GROUPS = [("peak KB", ["small", "large", "realloc"]), ("rel. peak", ["release"])]
PHASES = [ph for _, group in GROUPS for ph in group]


def run(exe, preload, scale, phases):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    out = subprocess.run([exe, scale, ",".join(phases)], env=env, check=True, capture_output=True,
                         text=True).stdout
    times, sums, peak = {}, {}, 0
    for line in out.splitlines():
        f = line.split()
        if f[0] == "peak_kb":
            peak = int(f[1])
        else:
            times[f[0]] = int(f[1])
            sums[f[0]] = f[2]
    return times, sums, peak


def median(xs):
    xs = sorted(xs)
    m = len(xs) // 2
    return xs[m] if len(xs) % 2 else (xs[m - 1] + xs[m]) / 2


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    scale = sys.argv[3] if len(sys.argv) > 3 else "1"
    ours = os.path.join(build, "bench", "bench_alloc_phases")
    libc = os.path.join(build, "bench", "bench_alloc_phases_libc")
    sides = [("ours", ours, None), ("glibc", libc, None)]
    sides += [(name, libc, path) for name, path in PRELOADS.items() if os.path.exists(path)]
    samples, peaks, checks = {}, {}, {}
    # Rounds run every side in turn, so a change of load falls on all alike.
    for _ in range(runs):
        for name, exe, preload in sides:
            for peak_name, group in GROUPS:
                times, sums, peak = run(exe, preload, scale, group)
                for ph, s in sums.items():
                    if checks.setdefault(ph, s) != s:
                        sys.exit("checksum of %s differs for %s: %s against %s" % (ph, name, s, checks[ph]))
                b = samples.setdefault(name, {})
                for ph, t in times.items():
                    b.setdefault(ph, []).append(t)
                p = peaks.setdefault(name, {})
                p[peak_name] = max(p.get(peak_name, 0), peak)
    best = {name: {ph: median(ts) for ph, ts in b.items()} for name, b in samples.items()}
    print("%-9s " % "allocator" + "".join("%11s" % (ph + " ms") for ph in PHASES + ["total"]) +
          "".join("%10s" % peak_name for peak_name, _ in GROUPS))
    for name, _, _ in sides:
        b = best[name]
        total = sum(b[p] for p in PHASES)
        print("%-9s " % name + "".join("%11.1f" % (b[p] / 1e6) for p in PHASES) + "%11.1f" % (total / 1e6) +
              "".join("%10d" % peaks[name][peak_name] for peak_name, _ in GROUPS))
    o = best["ours"]
    for name, _, _ in sides[1:]:
        p = best[name]
        ratios = " ".join("%s %.2f" % (ph, o[ph] / p[ph]) for ph in PHASES)
        total = sum(o[ph] for ph in PHASES) / sum(p[ph] for ph in PHASES)
        peak = " ".join("%s %.2f" % (peak_name.replace(" KB", ""), peaks["ours"][peak_name] / peaks[name][peak_name])
                        for peak_name, _ in GROUPS)
        print("ours/%-8s %s total %.2f %s" % (name, ratios, total, peak))
    # The goals: each of the three phases within glibc's time, their total
    # within 1.2 times jemalloc's, and their peak no higher than glibc's.
    if "glibc" in best:
        g = best["glibc"]
        three = GROUPS[0][1]
        checks = ["%s %s" % (ph, "met" if o[ph] <= g[ph] else "missed") for ph in three]
        if "jemalloc" in best:
            j = best["jemalloc"]
            checks.append("total/jemalloc %s" % ("met" if sum(o[ph] for ph in three) <= 1.2 * sum(j[ph] for ph in three)
                                                 else "missed"))
        checks.append("peak %s" % ("met" if peaks["ours"][GROUPS[0][0]] <= peaks["glibc"][GROUPS[0][0]] else "missed"))
        print("goals: " + ", ".join(checks))


if __name__ == "__main__":
    main()
