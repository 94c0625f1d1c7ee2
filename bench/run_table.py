#!/usr/bin/env python3
"""The figures of one whole run of bench/run_all as a Markdown table, one row
per program: its exit status, time and load average, the missing-slot lines
it wrote, and the summary it printed last (its ratio table or closing lines).

    bench/run_table.py /tmp/bench-run > /tmp/figures.md

With a second run, a table of each program's ours/peer ratios in both runs
follows, and how far the second run's ratios lie from the first's:

    bench/run_table.py /tmp/bench-run /tmp/bench-run-2

A program that bench/run_all ran three times (NAME, NAME.2 and NAME.3 in
the summary) has one row, of the middle run by the geometric mean of its
ratios (or of a run that failed), its missing-slot lines summed over all.

bench/README.md's "The last whole run" section is this output.
"""
import math
import re
import sys
from pathlib import Path

SUMMARY = re.compile(r"^(?P<name>\S+): exit (?P<rc>-?\d+), (?P<secs>\d+) s, load (?P<before>[\d. ]+) -> (?P<after>[\d. ]+)$")
# A row or rule of Google Benchmark's own console table, or its preamble.
BENCH_ROW = re.compile(
    r"(/iterations:|/manual_time|^BM_|^-{10,}|^Benchmark\s+Time|^Run on|^CPU Caches|^  L\d|^Load Average|^\*\*\*WARNING"
    r"|^\S+\s+[\d.]+ (ns|us|ms|s)\s+[\d.]+ (ns|us|ms|s)\b|^\S+_(mean|median|stddev|cv)\s)"
)
# A result row: a name, then a time and its unit.
RESULT = re.compile(r"^\S+\s+[\d.]+ (ns|us|ms|s)\b")
MISSING = "front-end slot"
# The library's start lines, and the Java machine's warnings.
PREAMBLE = re.compile(r"^(\d{4}-\d\d-\d\dT\S+$|Running |WARNING: |\S+: WARNING: Running as root)")
MAX_LINES = 16
# The benchmark library colours its console rows even into a file.
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
NUMBER = r"(\d+(?:\.\d+)?)"
# A ratio stated in a sentence: "= 1.04", "ours / peer 1.29", "ours/curl 1.27";
# not a time ("ours/fetch_all 4460 ms" in a round's line).
STATED = re.compile(
    r"(?:(?<![<>])= |ours ?/ ?[A-Za-z][\w-]* |ratio |ours/[\w-]+: time |, peak memory )"
    + NUMBER
    + r"(?![\d.]| ?%| ?(?:ns|us|ms|s)\b)"
)


def closing_lines(text):
    """What the program printed of its own (its checks, ratio tables and
    closing lines), without the benchmark library's rows and preamble; the
    library's rows, name and time, when it printed nothing else."""
    lines = [COLOUR.sub("", l).rstrip() for l in text.splitlines()]
    lines = [l for l in lines if l.strip() and MISSING not in l]
    own = [l for l in lines if not BENCH_ROW.search(l) and not PREAMBLE.search(l)]
    # A ratio table's heading with no rows under it (the rows went out
    # before the library's table) says nothing.
    own = [l for i, l in enumerate(own) if not (l.endswith("ratio") and (i + 1 == len(own) or own[i + 1].endswith("ratio")))]
    if not own:
        own = [" ".join(l.split()[:3]) for l in lines if RESULT.match(l)]
    return own[-MAX_LINES:]


def ratios(lines):
    """The ours/peer ratios among a program's closing lines, in order: the
    last columns of a table whose heading ends in "ratio" columns or
    "vs <peer>" columns, and ratios stated in sentences."""
    found = []
    columns = 0
    for line in lines:
        words = line.split()
        heading = 0
        while len(words) > heading and words[-1 - heading] == "ratio":
            heading += 1
        vs = len(re.findall(r"\bvs \S+", line))
        if heading and words.count("ratio") > heading:
            # Ratio columns between others: its closing lines state the ratios.
            columns = 0
            continue
        if heading or vs:
            columns = heading or vs
            continue
        if columns and len(words) > columns and all(re.fullmatch(NUMBER, w) for w in words[-columns:]):
            found += [(f"{words[0]}", float(w)) for w in words[-columns:]]
            continue
        columns = 0
        found += [(words[0] if words else "", float(v)) for v in STATED.findall(line)]
    return found


def compare(first, second):
    """Rows of the second table: each program's ratios in both runs and the
    largest relative change among them."""
    print()
    print("| Program | Ratios, first run | Ratios, second run | Largest change |")
    print("|---|---|---|---|")
    within = comparable = 0
    for name, a in first.items():
        b = second.get(name)
        if not a or b is None:
            continue
        if len(a) != len(b) or [k for k, _ in a] != [k for k, _ in b]:
            print(f"| `{name}` | {' '.join(f'{v:g}' for _, v in a)} | not the same figures | - |")
            continue
        # Ratios are printed to two places: a step of the last place is no change.
        change = max(0.0 if abs(y - x) <= 0.011 else abs(y - x) / x for (_, x), (_, y) in zip(a, b))
        comparable += 1
        within += change <= 0.10
        print(
            f"| `{name}` | {' '.join(f'{v:g}' for _, v in a)} | {' '.join(f'{v:g}' for _, v in b)} | {change * 100:.0f} % |"
        )
    print()
    print(f"{within} of {comparable} programs with ratios gave every ratio within 10 % of the first run")
    print("(a change of one step in the last printed place counts as none).")


def cell(lines):
    text = "<br>".join(re.sub(r"\s{2,}", " ", l.strip()) for l in lines)
    return text.replace("|", "\\|") or "(nothing printed)"


# The second and third runs of a program that run_all runs three times.
AGAIN = re.compile(r"\.(\d+)$")


def middle(entries):
    """The run of a program that stands for it: the only one, a failed one,
    or the middle of its runs by the geometric mean of their ratios (the
    first where their figures differ in kind)."""
    if len(entries) == 1:
        return entries[0]
    failed = [e for e in entries if e[0]["rc"] != "0"]
    if failed:
        return failed[0]
    found = [ratios(e[2]) for e in entries]
    if not found[0] or any([k for k, _ in r] != [k for k, _ in found[0]] for r in found):
        return entries[0]
    mean = [math.exp(sum(math.log(max(v, 1e-12)) for _, v in r) / len(r)) for r in found]
    order = sorted(range(len(entries)), key=lambda i: mean[i])
    return entries[order[len(order) // 2]]


def read_run(run):
    """Per program, in the summary's order: the run that stands for it (its
    summary match, output text and closing lines), how many runs it had and
    the missing-slot lines of all of them."""
    runs = {}
    for line in (run / "summary.txt").read_text().splitlines():
        m = SUMMARY.match(line.strip())
        if not m:
            continue
        out = run / f"{m['name']}.txt"
        text = out.read_text(errors="replace") if out.exists() else ""
        runs.setdefault(AGAIN.sub("", m["name"]), []).append((m, text, closing_lines(text)))
    programs = {}
    for name, entries in runs.items():
        missing = sum(1 for _, text, _ in entries for l in text.splitlines() if MISSING in l)
        programs[name] = (*middle(entries), len(entries), missing)
    return programs


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench/run_table.py RUN_DIR [SECOND_RUN_DIR]")
    run = Path(sys.argv[1])
    rows = []
    programs = read_run(run)
    for name, (m, _, lines, count, missing) in programs.items():
        load = f"{m['before'].split()[0]} -> {m['after'].split()[0]}"
        shown = lines
        if count > 1:
            which = AGAIN.search(m["name"])
            how = "the middle one" if m["rc"] == "0" else "failed"
            shown = [f"(run {which[1] if which else 1} of {count}, {how})"] + lines
        rows.append(f"| `{name}` | {m['rc']} | {m['secs']} | {load} | {missing} | {cell(shown)} |")
    print("| Program | Exit | Seconds | Load | Missing-slot lines | What it printed last (ours / peer below 1: ours faster) |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    if len(sys.argv) == 3:
        first = {name: ratios(e[2]) for name, e in programs.items()}
        second = {name: ratios(e[2]) for name, e in read_run(Path(sys.argv[2])).items()}
        compare(first, second)


if __name__ == "__main__":
    main()
