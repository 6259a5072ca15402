#!/usr/bin/env python3
"""Prints the number of markers of a genotype file: its lines that hold anything but blanks,
after decompressing gzip (any number of members). VCF text counts its records (lines not
starting with '#'); BCF is counted by bcftools. The count only sets how many chunk jobs there
are: the last chunk always reads to the end of the file, so a count that is off changes the
balance of the jobs, never the merged result."""
import shutil
import subprocess
import sys
import zlib

BLOCK = 1 << 22


def blocks(path):
    with open(path, "rb") as f:
        head = f.read(2)
        f.seek(0)
        if head != b"\x1f\x8b":
            while chunk := f.read(BLOCK):
                yield chunk
            return
        inflater = zlib.decompressobj(31)
        while chunk := f.read(BLOCK):
            while chunk:  # a member's end leaves the next member's bytes unused
                if out := inflater.decompress(chunk):
                    yield out
                if not inflater.eof:
                    break
                chunk = inflater.unused_data
                inflater = zlib.decompressobj(31)


def is_bcf(path):
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    if head[:2] == b"\x1f\x8b":
        head = zlib.decompressobj(31).decompress(head)
    return head[:3] == b"BCF"


def count_text(path):
    markers = 0
    rest = b""
    for chunk in blocks(path):
        lines = (rest + chunk).split(b"\n")
        rest = lines.pop()
        markers += sum(1 for line in lines if line.strip() and not line.startswith(b"#"))
    if rest.strip() and not rest.startswith(b"#"):
        markers += 1
    return markers


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: count_markers.py GENOTYPE_FILE")
    path = sys.argv[1]
    try:
        if is_bcf(path):
            if not shutil.which("bcftools"):
                sys.exit(f"{path}: counting the records of a BCF file needs bcftools")
            out = subprocess.run(["bcftools", "view", "-H", "-G", path], check=True,
                                 stdout=subprocess.PIPE).stdout
            print(out.count(b"\n"))
        else:
            print(count_text(path))
    except OSError as e:
        sys.exit(f"Cannot open {path}: {e.strerror}")


main()
