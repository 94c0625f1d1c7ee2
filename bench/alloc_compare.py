#!/usr/bin/env python3
"""Runs the allocation phases on this allocator, the C library's, jemalloc
and mimalloc (the C library's build with LD_PRELOAD), each several times,
checks that every run read back the same checksums, and prints the median time
of each phase over rounds that run every side in turn, peak memory, and ours/peer ratios, then whether the goals
are met (small, large and realloc each within glibc's time, their total
within 1.2 times jemalloc's, small blocks within jemalloc's time and 1.2
times mimalloc's, their peak at most 1.1 times glibc's).

The release phase runs in a process of its own, so that the peak of the
other three stays what it was and the release phase has its own peak.

Then real programs run with each allocator preloaded (ours as
bench/librtmalloc_preload.so): xmllint parsing and writing out about 21 MB
of generated HTML, and duk running the allocation-heavy programs of
bench/js. Their output must be the same on every side; the script prints
the median wall time and the highest peak resident size of each, and
ours/glibc for both (goals: time at most 1.0, peak at most 1.1).

usage: alloc_compare.py BUILD_DIR [runs] [scale]
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time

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


def html_input(path, megabytes=21):
    """Writes a deterministic HTML document of about this many megabytes:
    nested tables, lists, attributes, entities and runs of text, as pages
    have."""
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "&amp;", "&lt;tag&gt;", "caf&eacute;", "zeta", "eta"]
    x = 12345
    with open(path, "w") as f:
        f.write("<html><head><title>input</title></head><body>\n")
        written = 0
        row = 0
        while written < megabytes * 1024 * 1024:
            parts = ['<table border="1" class="t%d">' % (row % 7)]
            for r in range(8):
                parts.append("<tr>")
                for c in range(4):
                    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                    n = 1 + x % 12
                    text = " ".join(words[(x >> k) % len(words)] for k in range(n))
                    parts.append('<td id="c%d_%d_%d"><a href="/p/%d">%s</a> %s</td>' % (row, r, c, x % 997, text,
                                                                                          text[:x % 30]))
                parts.append("</tr>\n")
            parts.append("</table><ul>")
            parts.extend("<li>item %d <i>%s</i>" % (k, words[k % len(words)]) for k in range(6))
            parts.append("</ul><p>paragraph %d<br>text</p>\n" % row)
            chunk = "".join(parts)
            f.write(chunk)
            written += len(chunk)
            row += 1
        f.write("</body></html>\n")


def run_program(argv, preload, tmp):
    """Wall seconds, peak resident KB and a digest of the output. The peak
    comes from time(1): a child of this script would count the script's own
    pages from before its exec."""
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    report = os.path.join(tmp, "peak")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + argv, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    digest = hashlib.sha1()
    for block in iter(lambda: proc.stdout.read(1 << 16), b""):
        digest.update(block)
    status = proc.wait()
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed (status %d) with %s" % (" ".join(argv), status, preload or "glibc"))
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak, digest.hexdigest()


def programs(build, runs):
    ours = os.path.join(build, "bench", "librtmalloc_preload.so")
    if not os.path.exists(ours):
        print("programs: %s not built, skipped" % ours)
        return
    if not os.path.exists("/usr/bin/time"):
        print("programs: /usr/bin/time (Debian package time) missing, skipped")
        return
    sides = [("ours", ours), ("glibc", None)] + [(n, p) for n, p in PRELOADS.items() if os.path.exists(p)]
    js = os.path.join(os.path.dirname(os.path.abspath(__file__)), "js")
    with tempfile.TemporaryDirectory() as tmp:
        html = os.path.join(tmp, "input.html")
        html_input(html)
        progs = [("xmllint", ["xmllint", "--html", html])]
        progs += [("duk " + name, ["duk", os.path.join(js, name + ".js")]) for name in ("splay", "strings", "raytrace")]
        times, peaks, digests = {}, {}, {}
        for _ in range(runs):
            for pname, argv in progs:
                for side, preload in sides:
                    t, peak, digest = run_program(argv, preload, tmp)
                    if digests.setdefault(pname, digest) != digest:
                        sys.exit("output of %s differs under %s" % (pname, side))
                    times.setdefault((pname, side), []).append(t)
                    peaks[(pname, side)] = max(peaks.get((pname, side), 0), peak)
    print()
    print("%-14s " % "program" + "".join("%12s" % (side + " s") for side, _ in sides) +
          "".join("%12s" % (side + " KB") for side, _ in sides))
    met = True
    for pname, _ in progs:
        print("%-14s " % pname + "".join("%12.3f" % median(times[(pname, side)]) for side, _ in sides) +
              "".join("%12d" % peaks[(pname, side)] for side, _ in sides))
    for pname, _ in progs:
        o = median(times[(pname, "ours")])
        ratios = " ".join("%s %.2f" % (side, o / median(times[(pname, side)])) for side, _ in sides[1:])
        peak = peaks[(pname, "ours")] / peaks[(pname, "glibc")]
        t = o / median(times[(pname, "glibc")])
        met = met and t <= 1.0 and peak <= 1.1
        print("ours/ %-13s time: %s; peak/glibc %.2f" % (pname, ratios, peak))
    print("goals (programs): %s" % ("met" if met else "missed"))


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
    # within 1.2 times jemalloc's, small blocks within jemalloc's time and
    # 1.2 times mimalloc's, and their peak at most 1.1 times glibc's.
    if "glibc" in best:
        g = best["glibc"]
        three = GROUPS[0][1]
        checks = ["%s %s" % (ph, "met" if o[ph] <= g[ph] else "missed") for ph in three]
        if "jemalloc" in best:
            j = best["jemalloc"]
            checks.append("total/jemalloc %s" % ("met" if sum(o[ph] for ph in three) <= 1.2 * sum(j[ph] for ph in three)
                                                 else "missed"))
            checks.append("small/jemalloc %s" % ("met" if o["small"] <= j["small"] else "missed"))
        if "mimalloc" in best:
            checks.append("small/mimalloc %s" % ("met" if o["small"] <= 1.2 * best["mimalloc"]["small"] else "missed"))
        checks.append("peak %s" % ("met" if peaks["ours"][GROUPS[0][0]] <= 1.1 * peaks["glibc"][GROUPS[0][0]] else "missed"))
        print("goals: " + ", ".join(checks))
    programs(build, runs)


if __name__ == "__main__":
    main()
