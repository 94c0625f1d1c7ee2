#!/usr/bin/env python3
"""Runs the allocation phases on this allocator, the C library's, jemalloc
and mimalloc (the C library's build with LD_PRELOAD), each several times,
checks that every run read back the same checksums, and prints the best time
of each phase, peak memory, and ours/peer ratios.

usage: alloc_compare.py BUILD_DIR [runs] [scale]
"""
import os
import subprocess
import sys

PRELOADS = {
    "jemalloc": "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2",
    "mimalloc": "/usr/lib/x86_64-linux-gnu/libmimalloc.so.2",
}
PHASES = ["small", "large", "realloc"]


def run(exe, preload, scale):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    out = subprocess.run([exe, scale], env=env, check=True, capture_output=True, text=True).stdout
    times, sums, peak = {}, {}, 0
    for line in out.splitlines():
        f = line.split()
        if f[0] == "peak_kb":
            peak = int(f[1])
        else:
            times[f[0]] = int(f[1])
            sums[f[0]] = f[2]
    return times, sums, peak


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    scale = sys.argv[3] if len(sys.argv) > 3 else "1"
    ours = os.path.join(build, "bench", "bench_alloc_phases")
    libc = os.path.join(build, "bench", "bench_alloc_phases_libc")
    sides = [("ours", ours, None), ("glibc", libc, None)]
    sides += [(name, libc, path) for name, path in PRELOADS.items() if os.path.exists(path)]
    best, peaks, checks = {}, {}, None
    for _ in range(runs):
        for name, exe, preload in sides:
            times, sums, peak = run(exe, preload, scale)
            if checks is None:
                checks = sums
            elif sums != checks:
                sys.exit("checksums differ for %s: %s against %s" % (name, sums, checks))
            b = best.setdefault(name, {})
            for ph, t in times.items():
                b[ph] = min(b.get(ph, t), t)
            peaks[name] = max(peaks.get(name, 0), peak)
    print("%-9s %10s %10s %10s %10s %9s" % ("allocator", "small ms", "large ms", "realloc ms", "total ms", "peak KB"))
    for name, _, _ in sides:
        b = best[name]
        total = sum(b[p] for p in PHASES)
        print("%-9s %10.1f %10.1f %10.1f %10.1f %9d" % (name, b["small"] / 1e6, b["large"] / 1e6,
                                                        b["realloc"] / 1e6, total / 1e6, peaks[name]))
    o = best["ours"]
    for name, _, _ in sides[1:]:
        p = best[name]
        ratios = " ".join("%s %.2f" % (ph, o[ph] / p[ph]) for ph in PHASES)
        total = sum(o[ph] for ph in PHASES) / sum(p[ph] for ph in PHASES)
        print("ours/%-8s %s total %.2f peak %.2f" % (name, ratios, total, peaks["ours"] / peaks[name]))


if __name__ == "__main__":
    main()
