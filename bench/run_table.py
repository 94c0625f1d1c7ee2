#!/usr/bin/env python3
"""The figures of one whole run of bench/run_all as a Markdown table, one row
per program: its exit status, time and load average, the missing-slot lines
it wrote, and the summary it printed last (its ratio table or closing lines).

    bench/run_table.py /tmp/bench-run > /tmp/figures.md

bench/README.md's "Figures of the last whole run" section is this output.
"""
import re
import sys
from pathlib import Path

SUMMARY = re.compile(r"^(?P<name>\S+): exit (?P<rc>-?\d+), (?P<secs>\d+) s, load (?P<before>[\d. ]+) -> (?P<after>[\d. ]+)$")
# A row or rule of Google Benchmark's own console table, or its preamble.
BENCH_ROW = re.compile(r"(/iterations:|/manual_time|^BM_|^-{10,}|^Benchmark\s+Time|^Run on|^CPU Caches|^  L\d|^Load Average|^\*\*\*WARNING)")
# A result row: a name, then a time and its unit.
RESULT = re.compile(r"^\S+\s+[\d.]+ (ns|us|ms|s)\b")
MISSING = "front-end slot"
# The library's start lines, and the Java machine's warnings.
PREAMBLE = re.compile(r"^(\d{4}-\d\d-\d\dT\S+$|Running |WARNING: |\S+: WARNING: Running as root)")
MAX_LINES = 16


def closing_lines(text):
    """What the program printed of its own (its checks, ratio tables and
    closing lines), without the benchmark library's rows and preamble; the
    library's rows, name and time, when it printed nothing else."""
    lines = [l.rstrip() for l in text.splitlines() if l.strip() and MISSING not in l]
    own = [l for l in lines if not BENCH_ROW.search(l) and not PREAMBLE.search(l)]
    # A ratio table's heading with no rows under it (the rows went out
    # before the library's table) says nothing.
    own = [l for i, l in enumerate(own) if not (l.endswith("ratio") and (i + 1 == len(own) or own[i + 1].endswith("ratio")))]
    if not own:
        own = [" ".join(l.split()[:3]) for l in lines if RESULT.match(l)]
    return own[-MAX_LINES:]


def cell(lines):
    text = "<br>".join(re.sub(r"\s{2,}", " ", l.strip()) for l in lines)
    return text.replace("|", "\\|") or "(nothing printed)"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/run_table.py RUN_DIR")
    run = Path(sys.argv[1])
    rows = []
    for line in (run / "summary.txt").read_text().splitlines():
        m = SUMMARY.match(line.strip())
        if not m:
            continue
        name = m["name"]
        out = run / f"{name}.txt"
        text = out.read_text(errors="replace") if out.exists() else ""
        missing = sum(1 for l in text.splitlines() if MISSING in l)
        load = f"{m['before'].split()[0]} -> {m['after'].split()[0]}"
        rows.append(f"| `{name}` | {m['rc']} | {m['secs']} | {load} | {missing} | {cell(closing_lines(text))} |")
    print("| Program | Exit | Seconds | Load | Missing-slot lines | What it printed last (ours / peer below 1: ours faster) |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
