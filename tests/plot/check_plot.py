#!/usr/bin/env python3
"""Pictures of the plot mode read back and checked: check_plot.py TARVEN CASE

PNG pictures are decoded (zlib and the PNG filters, no imaging library), SVG pictures parsed as
XML, lambda GC compared with its own computation from the Python standard library. Each CASE
runs in a fresh directory; its fixtures are written here, small and seeded."""
import math
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

TARVEN = os.path.abspath(sys.argv[1])
SVG = "{http://www.w3.org/2000/svg}"
PLINK_HEADER = "#CHROM\tPOS\tID\tREF\tALT\tA1\tTEST\tOBS_CT\tBETA\tSE\tT_STAT\tP\tERRCODE\n"


def run(*args, status=0):
    r = subprocess.run([TARVEN, "-M", "plot", *args], capture_output=True, text=True)
    if r.returncode != status:
        sys.exit(f"tarven {' '.join(args)}: status {r.returncode}, wanted {status}\n{r.stdout}{r.stderr}")
    return r.stdout


def plink(path, rows):
    """rows: (chrom, pos, id, p text[, test])"""
    with open(path, "w") as f:
        f.write(PLINK_HEADER)
        for r in rows:
            test = r[4] if len(r) > 4 else "ADD"
            f.write(f"{r[0]}\t{r[1]}\t{r[2]}\tA\tG\tG\t{test}\t100\t0.1\t0.01\t1\t{r[3]}\t.\n")


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ft, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if ft == 1: line[i] = (line[i] + a) & 255
            elif ft == 2: line[i] = (line[i] + b) & 255
            elif ft == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


def dots(svg_path):
    """Points drawn in an SVG: the round-capped zero-length strokes, one closed sub-path each."""
    counts = {}
    for p in ET.parse(svg_path).iter(SVG + "path"):
        style = p.get("style", "")
        if "stroke-linecap:round" in style:
            colour = re.search(r"stroke:(rgb\([^)]*\))", style).group(1)
            counts[colour] = counts.get(colour, 0) + p.get("d", "").count("Z")
    return counts


def case_png():
    # One chromosome from 1 to 2 Mb; picture 800 x 400 points, 2 pixels per point. The plot area is
    # 58 points from the left, 34 from the top, 72 narrower and 78 lower than the picture; the y axis
    # reaches 1.08 times the highest -log10 p; the chromosome's span is the area's width less 1% of
    # the span at each end.
    plink("a.glm", [(1, 1000000, "rsLeft", "1e-10"), (1, 2000000, "rsRight", "1e-6"), (1, 1500000, "rsMid", "0.5")])
    out = run("-file", "a.glm", "-out", "a.picture")  # a name of no format is a PNG
    assert "written as a PNG" in out, out
    w, h, px = read_png("a.picture")
    assert (w, h) == (1600, 800), (w, h)
    left, top, aw, ah, ytop = 58, 34, 800 - 72, 400 - 78, 10 * 1.08
    xat = lambda frac: round(2 * (left + aw * (0.01 + frac) / 1.02))
    yat = lambda v: round(2 * (top + ah * (1 - v / ytop)))
    for corner in [(3, 3), (w - 3, h - 3), (w - 3, 3)]:
        assert px(*corner) == (255, 255, 255), ("background", corner, px(*corner))
    for name, x, y in [("rsLeft", xat(0), yat(10)), ("rsRight", xat(1), yat(6)), ("rsMid", xat(0.5), yat(math.log10(2)))]:
        r, g, b = px(x, y)
        assert b > r + 40 and b > g, (name, x, y, (r, g, b))  # a point's blue
    # the genome-wide line (red, solid) at 7.30 and the suggestive line (grey, dashed) at 5
    col = xat(0.25)
    reds = [y for y in range(h) if (lambda c: c[0] > 150 and c[1] < 90 and c[2] < 90)(px(col, y))]
    assert reds and abs(sum(reds) / len(reds) - yat(-math.log10(5e-8))) <= 1.5, reds
    greys = [y for x in range(col, col + 30) for y in range(yat(5) - 4, yat(5) + 5)
             if (lambda c: c[0] < 150 and abs(c[0] - c[2]) < 60 and c[2] < 200)(px(x, y))]
    assert greys and abs(statistics.mean(greys) - yat(5)) <= 1.5, greys


def case_svg_thinning():
    rows = [(2, 5000000, f"rsSame{i}", "0.5") for i in range(3000)]       # one pixel cell: one point
    rows += [(2, 5000000, f"rsHit{i}", "1e-6") for i in range(40)]        # above the line: all kept
    rows += [(3, 1000000 * (i + 1), f"rsApart{i}", "0.01") for i in range(60)]  # 60 cells
    random.Random(5).shuffle(rows)
    plink("t.glm", rows)
    out = run("-file", "t.glm", "-out", "t.svg")
    counts = dots("t.svg")
    assert len(counts) == 2 and sorted(counts.values()) == [41, 60], counts
    assert "3100 points, 101 drawn" in out, out


def case_svg_size():
    # 400,000 null p-values over 22 chromosomes: the SVG holds one point per pixel cell at most
    rng = random.Random(11)
    with open("big.glm", "w") as f:
        f.write(PLINK_HEADER)
        for i in range(400000):
            f.write(f"{1 + i % 22}\t{1000 + 50 * (i // 22)}\trs{i}\tA\tG\tG\tADD\t9\t0\t0\t0\t{rng.random():.6g}\t.\n")
    run("-file", "big.glm", "-out", "big.svg")
    drawn = sum(dots("big.svg").values())
    assert drawn < 0.25 * 400000 and os.path.getsize("big.svg") < 1.5e6, (drawn, os.path.getsize("big.svg"))


def case_lambda():
    rng = random.Random(3)
    ps = [rng.random() ** 1.3 for _ in range(20001)] + [0.25]   # inflated; an even count
    with open("l.glm", "w") as f:
        f.write(PLINK_HEADER)
        for i, p in enumerate(ps):
            f.write(f"1\t{i + 1}\trs{i}\tA\tG\tG\tADD\t9\t0\t0\t0\t{p!r}\t.\n")
        f.write("1\t99999\trsNA\tA\tG\tG\tADD\t9\t0\t0\t0\tNA\t.\n")
    z = statistics.NormalDist()
    chi2 = lambda p: z.inv_cdf(p / 2) ** 2
    want = statistics.median(chi2(p) for p in ps) / chi2(0.5)
    out = run("-file", "l.glm", "-plot", "qq", "-out", "l.svg")
    got = float(re.search(r"lambda GC = (\S+)", out).group(1))
    assert abs(got / want - 1) < 2e-5, (got, want)
    assert "1 rows without a p-value" in out, out
    assert ET.parse("l.svg").getroot().tag == SVG + "svg"


def case_headers():
    # plink2: only the ADD rows; regenie: LOG10P; both give the same picture contents
    plink("p.glm", [(1, 100, "rs1", "1e-8"), (1, 100, "rs1", "0.3", "AGE"), ("chr2", 500, "rs2", "0.01"),
                    ("X", 300, "rs3", "NA")])
    out = run("-file", "p.glm", "-out", "p.svg")
    assert "plink2" in out and "1 rows of tests other than ADD" in out and "1 rows without a p-value" in out, out
    with open("r.regenie", "w") as f:
        f.write("CHROM GENPOS ID ALLELE0 ALLELE1 A1FREQ N TEST BETA SE CHISQ LOG10P EXTRA\n")
        f.write("1 100 rs1 A G 0.1 100 ADD 0.1 0.01 30 8 NA\n2 500 rs2 A G 0.1 100 ADD 0.1 0.01 3 2 NA\n")
    out = run("-file", "r.regenie", "-out", "r.svg")
    assert "regenie" in out and "2 points, 2 drawn" in out, out
    assert sorted(dots("r.svg").values()) == sorted(dots("p.svg").values()) == [1, 1]


def case_positions():
    # a hit table and the genotype file its scan read: positions in field 3, two markers missing
    with open("g.gen", "w") as f:
        for i, name in enumerate(["rs1", "rs2", "rs3", "rs4"]):
            f.write(f"{1 + i // 2} {name} {1000 * (i + 1)} A G " + "1 0 0 " * 3 + "\n")
    with open("g.vcf", "w") as f:  # the same markers as a VCF, whose records read as CHROM ID POS ...
        f.write("##fileformat=VCFv4.2\n##contig=<ID=1>\n##contig=<ID=2>\n"
                "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"dosage\">\n"
                "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\n")
        for i, name in enumerate(["rs1", "rs2", "rs3", "rs4"]):
            f.write(f"{1 + i // 2}\t{1000 * (i + 1)}\t{name}\tA\tG\t.\t.\t.\tDS\t0.5\n")
    with open("map.txt", "w") as f:
        f.write("name chromosome position\nrs4 2 4000\nrs2 1 2000\nrs1 1 1000\nrs3 2 3000\n")
    hits = [("up", "rs1", "0.01"), ("down", "rs1", "0.2"), ("up", "rs2", "1e-7"), ("up", "rsGone", "0.5"),
            ("up", "rs4", "NA"), ("down", "rs4", "0.03"), ("up", "rsLost", "0.04")]
    for header, name in [("p-value\t", "h.txt"), ("log10p", "hl.txt")]:
        with open(name, "w") as f:
            f.write(f"Pheno\tSNPID\tSlope\tR2\tt-value\t{header}\n")
            for ph, m, p in hits:
                if header == "log10p" and p != "NA": p = repr(-math.log10(float(p)))
                f.write(f"{ph}\t{m}\t1\t0.5\t2\t{p}\n")
        for source in [["-gfile", "g.gen"], ["-gfile", "g.vcf"], ["-map", "map.txt"]]:
            out = run("-file", name, *source, "-out", "h.svg")
            assert "2 markers without a position" in out and "4 points, 4 drawn" in out, (source, out)
            assert "1 rows without a p-value" in out, out
            assert "looked up by name" in out, out  # rsGone is not ahead of the cursor
        out = run("-file", name, "-gfile", "g.gen", "-pheno", "down", "-out", "h.png")
        assert "5 rows of other phenotypes" in out and "2 points, 2 drawn" in out and "looked up" not in out, out
    run("-file", "h.txt", "-out", "h.png", status=1)                    # no positions for a hit table
    out = run("-file", "h.txt", "-plot", "qq", "-out", "q.pdf")             # the QQ plot needs none
    assert open("q.pdf", "rb").read(5) == b"%PDF-", "not a PDF"


CASES = {n[5:]: f for n, f in globals().items() if n.startswith("case_")}
if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as d:
        os.chdir(d)
        CASES[sys.argv[2]]()
