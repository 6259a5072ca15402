#!/usr/bin/env python3
"""Merges the chunk jobs of one genotype file into the tables one run over the whole file writes.

    merge_chunks.py --out RESULT.out --report RESULT.report CHUNK1.log CHUNK2.log ...

Each CHUNKi.log is the console of a run with -markers; its tables CHUNKi.out and CHUNKi.out.stats
lie beside it. A chunk run writes exactly the lines a whole run writes for its markers, with the
whole run's marker numbers, and the tables' header lines only when it starts at marker 1, so the
tables of one run are the chunks' tables one after the other. A chunk that is missing, that did
not finish, or that was not run with -markers stops the merge with a message naming it.

The report holds what one run's console would have shown of the data: the last chunk's console
lines after the start time (its counters are the whole file's), without the chunk's own lines, and
the number of hit lines of each phenotype.
"""
import argparse
import os
import re
import sys

CHUNK_LINE = re.compile(r"^Markers \d+ to (\d+|the end) of '.*' scanned$")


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


def copy(path, out):
    if not os.path.exists(path):
        fail(f"chunk table {path} is missing")
    with open(path, "rb") as f:
        while block := f.read(1 << 22):
            out.write(block)


def merge(logs, out_name, report_name):
    consoles = []
    for log in logs:  # every chunk checked before anything is written
        lines = read_console(log)
        if not any(CHUNK_LINE.match(line) for line in lines):
            fail(f"chunk {log} was not run with -markers")
        consoles.append(lines)
    with open(out_name, "wb") as out, open(out_name + ".stats", "wb") as stats:
        for log in logs:
            base = log[: -len(".log")]
            copy(base + ".out", out)
            copy(base + ".out.stats", stats)
    write_report(consoles[-1], out_name, report_name)


def write_report(last_console, out_name, report_name):
    start = next((i for i, line in enumerate(last_console) if line.startswith("START TIME: ")), -1)
    kept = []
    for line in last_console[start + 1:]:
        if line.startswith(("END TIME: ", "DONE in ")) or CHUNK_LINE.match(line):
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
        r.write(f"\nTables: {out_name}, {out_name}.stats\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()
    merge(args.logs, args.out, args.report)


main()
