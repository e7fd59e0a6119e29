#!/usr/bin/python3
"""How much descreening helps OCR: Tesseract's character error rate on
printed-and-scanned pages with known text, through the real ocrmypdf.

Generates pages of body text (one point size per page, 6 to 12 pt, in
blocks of four fonts), prints them solid and through clustered-dot screens of
85 to 175 lpi on tints (screened_pages.py), scans each print at 200, 300 and
600 dpi, and runs every scan set through ocrmypdf without the plug-in and
with --descreen for each method the package offers, each under Tesseract's
default (global Otsu) threshold and under Sauvola's local one. The character
error rate is the edit distance between Tesseract's text and the known text
(whitespace runs taken as one space) over the length of the known text,
summed over the pages of a row.

Prints two Markdown tables (by resolution and screen; by point size at
300 dpi) and writes them to OUT/ocr-gain.md.

Usage: bench/ocr/ocr_gain.py [--build DIR] [--out DIR] [--jobs N] [--lpi 85,100,...]
                            [--dpi 200,300,600] [--thresholding auto,sauvola]
Needs a release build with the Python package (DIR/python).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import unicodedata
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import screened_pages  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
SCREEN_LPIS = (85, 100, 133, 150, 175)
BLOCKS_PER_PAGE = 4
METHOD_TITLES = {"none": "no descreening", "spec": "standard filter", "adaptive": "adaptive method"}
# Tesseract's global Otsu threshold (ocrmypdf's "auto") and a local one.
THRESHOLDINGS = ("auto", "sauvola")
THRESHOLDING_TITLES = {"auto": "", "otsu": ", Otsu", "adaptive-otsu": ", adaptive Otsu", "sauvola": ", Sauvola"}


def edit_distance(known, read):
    """Levenshtein distance, one row of the table at a time in NumPy."""
    if not known or not read:
        return max(len(known), len(read))
    read_codes = np.array([ord(character) for character in read])
    offsets = np.arange(len(read) + 1)
    row = offsets.copy()
    for index, character in enumerate(known, 1):
        candidates = np.empty_like(row)
        candidates[0] = index
        candidates[1:] = np.minimum(row[:-1] + (read_codes != ord(character)), row[1:] + 1)
        # Insertions chain along the row: d[j] = min over k <= j of c[k] + j - k.
        row = np.minimum.accumulate(candidates - offsets) + offsets
    return int(row[-1])


def normalised(text):
    return " ".join(unicodedata.normalize("NFKC", text).split())


def make_scans(kind, lpi, scan_dpis, folder):
    """Prints one page per point size and scans it; returns
    ({dpi: [png paths]}, [known text per page])."""
    scans = {dpi: [] for dpi in scan_dpis}
    texts = []
    for number, size in enumerate(screened_pages.BODY_SIZES_PT):
        seed = 100 * size + number
        layout = screened_pages.layout_page(kind, seed, sizes_pt=(size,) * BLOCKS_PER_PAGE)
        texts.append(layout.text())
        coverage = screened_pages.ink_coverage(layout)
        printed = screened_pages.print_and_scan(coverage, None if kind == "solid" else lpi, scan_dpis, seed=seed)
        for dpi, pixels in printed.items():
            path = folder / f"{kind}-{lpi}-{dpi}-{size}pt.png"
            screened_pages.save_scan(pixels, dpi, path)
            scans[dpi].append(path)
    return scans, texts


def ocr_texts(pngs, method, thresholding, jobs, build, folder):
    """Tesseract's text of each page through ocrmypdf (no output PDF)."""
    pdf = folder / f"{pngs[0].stem}.pdf"
    subprocess.run(["img2pdf", *map(str, pngs), "-o", str(pdf)], check=True)
    sidecar = folder / f"{pngs[0].stem}-{method}-{thresholding}.txt"
    command = ["ocrmypdf", "-q", "--jobs", str(jobs), "--output-type", "none", "--optimize", "0", "--sidecar", str(sidecar)]
    command += ["--tesseract-thresholding", thresholding]
    if method != "none":
        command += ["--plugin", "zet_descreen.ocrmypdf", "--descreen", "--descreen-method", method]
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    subprocess.run([*command, str(pdf), "-"], check=True, env=env, stdout=subprocess.DEVNULL)
    pages = sidecar.read_text().split("\f")
    return pages[: len(pngs)]


def error_counts(known_pages, read_pages):
    """Edit distances and known lengths, per page."""
    counts = []
    for known, read in zip(known_pages, read_pages):
        known, read = normalised(known), normalised(read)
        counts.append((edit_distance(known, read), len(known)))
    return counts


def rate(counts):
    errors = sum(error for error, _ in counts)
    length = sum(length for _, length in counts)
    return errors / length


def column_title(method, thresholding):
    return METHOD_TITLES.get(method, method) + THRESHOLDING_TITLES.get(thresholding, f", {thresholding}")


def percent(value):
    return f"{100 * value:.1f} %"


def measure(lpis, scan_dpis, columns, jobs, build):
    """{(kind, lpi, dpi): {column: [(errors, length) per page, by point size]}}."""
    results = {}
    start = time.time()
    with tempfile.TemporaryDirectory(prefix="ocr-gain-") as work:
        work = Path(work)
        for kind, lpi in [("solid", None)] + [("tint", lpi) for lpi in lpis]:
            scans, texts = make_scans(kind, lpi, scan_dpis, work)
            for dpi, pngs in scans.items():
                row = results[(kind, lpi, dpi)] = {}
                for method, thresholding in columns:
                    row[(method, thresholding)] = error_counts(texts, ocr_texts(pngs, method, thresholding, jobs, build, work))
                summary = ", ".join(f"{column_title(*column)} {percent(rate(counts))}" for column, counts in row.items())
                print(f"{kind} {lpi or '-'} lpi {dpi} dpi: {summary} ({time.time() - start:.0f} s)", file=sys.stderr, flush=True)
    return results


def tables(results, columns):
    """The Markdown tables: by resolution and print, then by size at 300 dpi."""
    titles = [column_title(*column) for column in columns]
    lines = ["| scan | print | known characters | " + " | ".join(titles) + " |", "|---|---|---|" + "---|" * len(titles)]
    for (kind, lpi, dpi), row in sorted(results.items(), key=lambda item: (item[0][2], item[0][0] != "solid", item[0][1] or 0)):
        printed = "solid text on white" if kind == "solid" else f"{lpi} lpi, text on tints"
        length = sum(length for _, length in row[columns[0]])
        lines.append(f"| {dpi} dpi | {printed} | {length} | " + " | ".join(percent(rate(row[column])) for column in columns) + " |")
    if any(dpi == 300 for _, _, dpi in results):
        lines += ["", "At 300 dpi, by point size (all screens together for the tints):", ""]
        lines += ["| size | print | " + " | ".join(titles) + " |", "|---|---|" + "---|" * len(titles)]
        for index, size in enumerate(screened_pages.BODY_SIZES_PT):
            for kind in ("solid", "tint"):
                rows = [row for (k, _, dpi), row in results.items() if k == kind and dpi == 300]
                cells = [percent(rate([row[column][index] for row in rows])) for column in columns]
                lines.append(f"| {size} pt | {'solid' if kind == 'solid' else 'on tints'} | " + " | ".join(cells) + " |")
    note = "Character error rate of Tesseract's text (edit distance to the known text over its length)."
    if "adaptive" not in {method for method, _ in columns}:
        note += " The adaptive method is not in this build, so its columns are absent."
    return "\n".join(lines + ["", note])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build" / "release")
    parser.add_argument("--out", type=Path, default=REPO / "build" / "bench-ocr")
    parser.add_argument("--jobs", type=int, default=8, help="ocrmypdf --jobs (default 8)")
    parser.add_argument("--lpi", default=",".join(map(str, SCREEN_LPIS)), help="screen rulings, comma-separated")
    parser.add_argument("--dpi", default=",".join(map(str, screened_pages.SCAN_DPIS)), help="scan resolutions, comma-separated")
    parser.add_argument(
        "--thresholding",
        default=",".join(THRESHOLDINGS),
        help="ocrmypdf --tesseract-thresholding values, comma-separated (default: %(default)s)",
    )
    arguments = parser.parse_args()

    sys.path.insert(0, str(arguments.build / "python"))
    import zet_descreen

    # Each column: a descreening method (or none) under one thresholding.
    methods = ["none", *zet_descreen.METHODS]
    columns = [(method, thresholding) for thresholding in arguments.thresholding.split(",") for method in methods]
    lpis = [int(value) for value in arguments.lpi.split(",")]
    scan_dpis = [int(value) for value in arguments.dpi.split(",")]
    table = tables(measure(lpis, scan_dpis, columns, arguments.jobs, arguments.build), columns)
    arguments.out.mkdir(parents=True, exist_ok=True)
    (arguments.out / "ocr-gain.md").write_text(table + "\n")
    print(table)


if __name__ == "__main__":
    main()
