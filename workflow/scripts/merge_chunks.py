#!/usr/bin/env python3
"""Merges the chunk jobs of one genotype file into the tables one run over the whole file writes.

    merge_chunks.py --out RESULT.out --report RESULT.report CHUNK1.log CHUNK2.log ...

Each CHUNKi.log is the console of a run with -markers; its tables CHUNKi.out and CHUNKi.out.stats
lie beside it. A chunk run writes exactly the lines a whole run writes for its markers, with the
whole run's marker numbers, and the tables' header lines only when it starts at marker 1, so the
tables are the chunks' tables one after the other. One thing a chunk cannot know is the best
phenotype of the markers before its first: a summary line whose marker has no phenotype steeper
than the slope limit repeats it. The chunk leaves such lines' best-phenotype field empty, counts
them on its console, and names its own last best phenotype; the merge fills them in.

The report holds what one run's console would have shown of the data: the last chunk's console
lines after the start time (its counters are the whole file's), without the chunk's own lines, and
the number of hit lines of each phenotype.
"""
import argparse
import os
import re
import sys

CARRY_LINES = "Summary lines naming the best phenotype of an earlier marker: "
LAST_BEST = "Best phenotype after the last marker: "
CHUNK_LINE = re.compile(r"^Markers \d+ to (\d+|the end) of '.*' scanned$")
BEST_FIELD = 9  # 0-based field of the best phenotype in a summary line


def fail(message):
    sys.exit(f"merge_chunks: {message}")


def read_console(log):
    """The console lines of a chunk run, or a failure when the run did not finish."""
    if not os.path.exists(log):
        fail(f"chunk {log} is missing")
    with open(log, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")
    if not any(line.startswith("DONE in ") for line in lines):
        fail(f"chunk {log} did not finish (no closing line in its console)")
    return lines


def chunk_facts(log, lines):
    carry = None
    last_best = None
    for line in lines:
        if line.startswith(CARRY_LINES):
            carry = int(line[len(CARRY_LINES):])
        elif line.startswith(LAST_BEST):
            last_best = line[len(LAST_BEST):]
    if not any(CHUNK_LINE.match(line) for line in lines):
        fail(f"chunk {log} was not run with -markers")
    return carry or 0, last_best


def fill_best(line, best):
    """line with the empty best-phenotype field replaced by best; the fields before it hold no tab."""
    head = line.split(b"\t", BEST_FIELD)
    if len(head) != BEST_FIELD + 1 or not head[BEST_FIELD].startswith(b"\t") and head[BEST_FIELD] != b"\n":
        fail("a summary line to complete has no empty best-phenotype field")
    return b"\t".join(head[:BEST_FIELD]) + b"\t" + best + head[BEST_FIELD]


def merge(logs, out_name, report_name):
    tables = [(out_name, ".out"), (out_name + ".stats", ".out.stats")]
    consoles = []
    with open(out_name, "wb") as out, open(out_name + ".stats", "wb") as stats:
        best = b""  # a whole run's best phenotype before its first assignment
        for log in logs:
            lines = read_console(log)
            consoles.append(lines)
            carry, last_best = chunk_facts(log, lines)
            base = log[: -len(".log")]
            for path in (base + ".out", base + ".out.stats"):
                if not os.path.exists(path):
                    fail(f"chunk table {path} is missing")
            with open(base + ".out", "rb") as f:
                while block := f.read(1 << 22):
                    out.write(block)
            with open(base + ".out.stats", "rb") as f:
                for _ in range(carry):
                    line = f.readline()
                    if not line:
                        fail(f"chunk table {base}.out.stats has fewer than {carry} summary lines")
                    stats.write(fill_best(line, best))
                while block := f.read(1 << 22):
                    stats.write(block)
            if last_best is not None:
                best = last_best.encode("utf-8", "surrogateescape")
    write_report(consoles[-1], out_name, report_name, tables)


def write_report(last_console, out_name, report_name, tables):
    start = next((i for i, line in enumerate(last_console) if line.startswith("START TIME: ")), -1)
    kept = []
    for line in last_console[start + 1:]:
        if line.startswith(("END TIME: ", "DONE in ", CARRY_LINES, LAST_BEST)) or CHUNK_LINE.match(line):
            continue
        kept.append(line)
    while kept and not kept[-1]:
        kept.pop()
    while kept and not kept[0]:
        kept.pop(0)
    hits = {}
    with open(out_name, "rb") as f:
        first = True
        for line in f:
            name = line.split(b"\t", 1)[0].decode("utf-8", "surrogateescape")
            if first and name == "Pheno":
                first = False
                continue
            first = False
            hits[name] = hits.get(name, 0) + 1
    with open(report_name, "w", encoding="utf-8", errors="surrogateescape") as r:
        r.write("Console of one run over the whole file:\n")
        for line in kept:
            r.write(f"  {line}\n" if line else "\n")
        r.write("\nHit lines by phenotype:\n")
        for name, n in hits.items():
            r.write(f"  {name}\t{n}\n")
        r.write(f"\nTables: {', '.join(t[0] for t in tables)}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    merge(args.logs, args.out, args.report)


main()
