#!/usr/bin/python3
"""How well the screen analysis reads the harness's pages: true against
measured ruling and angles, per page and per tile row.

For every page (generate_pages.py makes them, as quality.py does) the whole
page is analysed as `descreen --analyze` does, and so is every band of three
tile rows (128 rows each, on the grid counted from the first row), as the
adaptive method sums them for the middle tile row. A page is read right when
its ruling is within 3 % of the true one; its angles are right when every
measured angle is a printed screen's (within 2 degrees) and every screen but
yellow (faint in the luminance) was found. A tile row counts as screened when
a quarter of it lies in photo, tint, ramp or screened-text regions, and as
unscreened when its band holds none of them. Each page's unscreened original
(its truth) must read as no screen.

Usage: analysis_accuracy.py [--build DIR] [--out DIR] [--quick | --page NAME ...] [--scale S]
                            [--samples DIR] [--jobs N] [--no-bands]
"""

import argparse
import json
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_pages  # noqa: E402

TOLERANCE = 0.03
ANGLE_TOLERANCE = 2.0
TILE = 128
SCREENED_CLASSES = ("photo", "tint", "ramp", "tinttext")
FAINT_INKS = ("Y",)


def angle_distance(a, b):
    d = abs(a - b) % 90.0
    return min(d, 90.0 - d)


def angles_right(measured, printed):
    """Every measured angle is a printed one and every screen but the faint
    ones was found."""
    if any(min(angle_distance(m, p) for p in printed.values()) > ANGLE_TOLERANCE for m in measured):
        return False
    return all(any(angle_distance(m, angle) <= ANGLE_TOLERANCE for m in measured)
               for ink, angle in printed.items() if ink not in FAINT_INKS)


def within(measured_lpi, lpi):
    return measured_lpi is not None and abs(measured_lpi - lpi) <= TOLERANCE * lpi


def screened_rows(regions, height, width):
    """Per image row, how many of its pixels lie in screened regions."""
    mask = np.zeros((height, width), dtype=bool)
    for region_class in SCREENED_CLASSES:
        for x0, y0, x1, y1 in regions.get(region_class, []):
            mask[max(0, y0):min(height, y1), max(0, x0):min(width, x1)] = True
    return mask.sum(axis=1)


def tile_rows(analyze, scan, dpi, lpi, regions):
    """(screened tile rows read right, screened tile rows, unscreened tile
    rows read as screened, unscreened tile rows)."""
    height, width = scan.shape[:2]
    per_row = screened_rows(regions, height, width)
    tiles = height // TILE
    right = screened = false_screens = unscreened = 0
    for tile in range(tiles):
        top, bottom = max(0, tile - 1) * TILE, min(tiles, tile + 2) * TILE
        share = per_row[tile * TILE:(tile + 1) * TILE].sum() / float(TILE * width)
        if share >= 0.25:
            screened += 1
            right += within(analyze(scan[top:bottom], dpi).lpi, lpi)
        elif per_row[top:bottom].sum() == 0:
            unscreened += 1
            false_screens += analyze(scan[top:bottom], dpi).screened
    return right, screened, false_screens, unscreened


def measure(page, analyze, bands):
    with open(page["json"]) as handle:
        description = json.load(handle)
    with Image.open(page["scan"]) as image:
        scan = np.asarray(image)
    dpi, lpi = description["dpi"], description["lpi"]
    analysis = analyze(scan, dpi)
    row = {"page": page["name"], "lpi": lpi, "dpi": dpi, "printed": description["angles_deg"],
           "period": description.get("screen_period_px", dpi / lpi), "screened": analysis.screened,
           "measured_lpi": analysis.lpi, "angles": list(analysis.angles), "confidence": analysis.confidence}
    with Image.open(page["truth"]) as image:
        row["truth_screened"] = analyze(np.asarray(image), dpi).screened
    row["ruling_right"] = within(analysis.lpi, lpi)
    row["angles_right"] = analysis.screened and angles_right(analysis.angles, description["angles_deg"])
    if bands:
        row["tiles"] = tile_rows(analyze, scan, dpi, lpi, description["regions"])
    return row


def table(rows, bands):
    lines = ["| page | period px | true lpi | measured lpi | error | true angles | measured angles | confidence |"
             " ruling | angles |" + (" screened tile rows right | unscreened read as screened |" if bands else ""),
             "|---|---:|---:|---:|---:|---|---|---:|---|---|" + ("---:|---:|" if bands else "")]
    for row in rows:
        measured = "%.1f" % row["measured_lpi"] if row["measured_lpi"] is not None else "none"
        error = "%+.1f %%" % (100.0 * (row["measured_lpi"] / row["lpi"] - 1.0)) if row["measured_lpi"] else "–"
        printed = "/".join("%s %g" % (ink, angle) for ink, angle in row["printed"].items())
        line = "| %s | %.2f | %d | %s | %s | %s | %s | %.2f | %s | %s |" % (
            row["page"], row["period"], row["lpi"], measured, error, printed,
            ", ".join("%.0f" % a for a in row["angles"]) or "–", row["confidence"],
            "✓" if row["ruling_right"] else "✗", "✓" if row["angles_right"] else "✗")
        if bands:
            right, screened, false_screens, unscreened = row["tiles"]
            line += " %d/%d | %d/%d |" % (right, screened, false_screens, unscreened)
        lines.append(line)
    return "\n".join(lines)


def summary(rows, bands):
    right = sum(row["ruling_right"] for row in rows)
    angles = sum(row["ruling_right"] and row["angles_right"] for row in rows)
    lines = ["ruling within %d %%: %d of %d pages; with the right angles too: %d"
             % (round(100 * TOLERANCE), right, len(rows), angles)]
    if bands:
        totals = [sum(row["tiles"][i] for row in rows) for i in range(4)]
        lines.append("screened tile rows read within %d %%: %d of %d; unscreened tile rows read as screened: %d of %d"
                     % (round(100 * TOLERANCE), totals[0], totals[1], totals[2], totals[3]))
    lines.append("unscreened originals read as screened: %d of %d" % (sum(row["truth_screened"] for row in rows),
                                                                      len(rows)))
    wrong = [row["page"] for row in rows if not row["ruling_right"]]
    lines.append("ruling wrong or not found: " + (", ".join(wrong) if wrong else "none"))
    return "\n".join(lines)


def load_analysis(build):
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    try:
        import zet_descreen
    except ImportError as error:
        sys.exit("the zet_descreen module of %s does not load (%s): build it first" % (build, error))
    return zet_descreen.analyze


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(generate_pages.REPOSITORY, "build", "release"))
    parser.add_argument("--out", default=os.path.join(generate_pages.REPOSITORY, "build", "quality"))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1), help="print runs at once")
    parser.add_argument("--no-bands", action="store_true", help="whole pages only")
    parser.add_argument("--json", help="also write the rows to this file")
    generate_pages.add_page_options(parser)
    arguments = parser.parse_args()
    analyze = load_analysis(arguments.build)
    pages = generate_pages.generate(os.path.join(arguments.out, "pages"), generate_pages.chosen_names(arguments),
                                    arguments.scale, arguments.jobs, arguments.samples,
                                    log=lambda text: print(text, file=sys.stderr, flush=True))
    bands = not arguments.no_bands
    rows = [measure(page, analyze, bands) for page in pages]
    print(table(rows, bands))
    print()
    print(summary(rows, bands))
    if arguments.json:
        with open(arguments.json, "w") as handle:
            json.dump(rows, handle, indent=1)


if __name__ == "__main__":
    main()
