#!/usr/bin/python3
"""Screened pages with ground truth for the quality harness.

Every ruling of RULINGS, in grey (one black screen at 45 degrees) and in
colour (CMYK at 15/75/0/45 degrees), printed at 2400 dpi and scanned at every
resolution of RESOLUTIONS where the screen's period is at least
MIN_PERIOD_PX scan pixels. Each page NAME gets NAME.png (the scan),
NAME.truth.png and NAME.json (parameters and regions, as the shared samples
have them); pages.json lists them with the shared samples, when present.
Deterministic: the same files on every run.

Pages of other screens can be named as well, and are made only when named
(VARIANTS): rulings between the listed ones (e.g. 110, 120), other dot shapes
(NAME-ellipse, NAME-circle) and another set of colour angles (NAME-kmswap:
black at 75 and magenta at 45 degrees), e.g. color-600dpi-120lpi-ellipse-kmswap.

Usage: generate_pages.py [--out DIR] [--quick | --page NAME ... | --variants] [--scale S] [--jobs N]
"""

import argparse
import json
import os
import sys
import zlib
from concurrent.futures import ProcessPoolExecutor

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout import DEVICE_DPI, Layout  # noqa: E402
from scanner import print_and_integrate, regions_in_pixels, scan, scanner_description, truth  # noqa: E402
from screening import SHAPES, Screen, threshold_tile  # noqa: E402

GENERATOR_VERSION = 2
RULINGS = (65, 85, 100, 133, 150, 175, 200)
RESOLUTIONS = (150, 200, 300, 400, 600, 1200)
MIN_PERIOD_PX = 1.5
MODES = ("gray", "color")
ANGLES = {"gray": {"K": 45.0}, "color": {"C": 15.0, "M": 75.0, "Y": 0.0, "K": 45.0}}
ANGLE_SETS = {"kmswap": {"C": 15.0, "M": 45.0, "Y": 0.0, "K": 75.0}}
# Screens the full set does not hold, made when named (--variants names them all).
VARIANTS = ("gray-600dpi-120lpi", "color-600dpi-110lpi", "color-300dpi-120lpi", "gray-400dpi-133lpi-ellipse",
            "color-600dpi-150lpi-ellipse", "color-300dpi-133lpi-circle", "color-600dpi-120lpi-kmswap",
            "color-1200dpi-110lpi-ellipse-kmswap", "gray-1200dpi-120lpi-circle")
COLOUR_PHOTOS = ("astronaut", "coffee", "chelsea", "rocket")
GREY_PHOTOS = ("camera", "astronaut", "coffee", "chelsea", "rocket")
QUICK = ("gray-600dpi-85lpi", "color-300dpi-150lpi", "gray-200dpi-133lpi", "color-400dpi-175lpi",
         "gray-150dpi-65lpi")
REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED_SAMPLES = os.path.join(os.path.dirname(REPOSITORY), "shared", "samples")
SAMPLE_NAMES = ("color-600dpi-150lpi", "color-300dpi-150lpi", "gray-600dpi-133lpi", "gray-200dpi-85lpi")


def page_name(mode, dpi, lpi):
    return "%s-%ddpi-%dlpi" % (mode, dpi, lpi)


def resolvable(dpi, lpi):
    return dpi / lpi >= MIN_PERIOD_PX


def full_set():
    return [page_name(mode, dpi, lpi) for mode in MODES for lpi in RULINGS for dpi in RESOLUTIONS
            if resolvable(dpi, lpi)]


def skipped_set():
    return [page_name(mode, dpi, lpi) for mode in MODES for lpi in RULINGS for dpi in RESOLUTIONS
            if not resolvable(dpi, lpi)]


def parse_name(name):
    """(mode, dpi, lpi, dot shape, angle set or None) of a page name."""
    mode, dpi, lpi, *rest = name.split("-")
    shape = next((part for part in rest if part in SHAPES), "round")
    angle_set = next((part for part in rest if part in ANGLE_SETS), None)
    return mode, int(dpi[:-3]), int(lpi[:-3]), shape, angle_set


def variant_suffix(shape, angle_set):
    return ("" if shape == "round" else "-" + shape) + ("" if angle_set is None else "-" + angle_set)


def angles_of(mode, angle_set):
    return ANGLE_SETS[angle_set] if mode == "color" and angle_set else ANGLES[mode]


def print_run(mode, lpi, dpis, scale, out, shape="round", angle_set=None):
    """Prints one (mode, ruling, screen) page and writes its scans at the given resolutions."""
    colour = mode == "color"
    photos = COLOUR_PHOTOS if colour else GREY_PHOTOS
    photo = photos[RULINGS.index(lpi) % len(photos)] if lpi in RULINGS else photos[0]
    title = "%d lpi %s screen" % (lpi, "CMYK" if colour else "grey")
    page = Layout(colour, photo, title, scale).build()
    tile = threshold_tile(shape=shape)
    period = DEVICE_DPI / lpi
    angles = angles_of(mode, angle_set)
    screens = {ink: Screen(period, angle, tile) for ink, angle in angles.items()}
    suffix = variant_suffix(shape, angle_set)
    seed = zlib.crc32(("%s-%d%s" % (mode, lpi, suffix)).encode())
    integrated = print_and_integrate(page, screens, dpis, seed)
    for dpi in dpis:
        printed, continuous = integrated[dpi]
        name = page_name(mode, dpi, lpi) + suffix
        scanned = scan(printed, dpi, zlib.crc32(name.encode()))
        height, width = scanned.shape[:2]
        Image.fromarray(scanned).save(os.path.join(out, name + ".png"), dpi=(dpi, dpi))
        Image.fromarray(truth(continuous)).save(os.path.join(out, name + ".truth.png"), dpi=(dpi, dpi))
        description = {
            "name": name, "generator_version": GENERATOR_VERSION, "mode": "rgb" if colour else "gray",
            "channels": 3 if colour else 1, "width": width, "height": height, "dpi": dpi, "lpi": lpi,
            "screen_period_px": round(dpi / lpi, 3), "angles_deg": angles, "dot_shape": shape,
            "size_in": [round(page.width_in, 4), round(page.height_in, 4)], "device_dpi": DEVICE_DPI,
            "photos": page.photos, "seed": seed, "scale": scale, "scanner": scanner_description(colour),
            "files": {"scan_png": name + ".png", "truth_png": name + ".truth.png"},
            "regions": regions_in_pixels(page.regions, dpi, width, height)}
        # The description comes last: a page counts as made once it exists.
        temporary = os.path.join(out, name + ".json.part")
        with open(temporary, "w") as handle:
            json.dump(description, handle, indent=1)
        os.replace(temporary, os.path.join(out, name + ".json"))
    return dpis


def is_current(out, name, scale):
    try:
        with open(os.path.join(out, name + ".json")) as handle:
            description = json.load(handle)
    except (OSError, ValueError):
        return False
    return description.get("generator_version") == GENERATOR_VERSION and description.get("scale") == scale


def page_entry(directory, name, label):
    with open(os.path.join(directory, name + ".json")) as handle:
        description = json.load(handle)
    return {"name": label, "json": os.path.join(directory, name + ".json"),
            "scan": os.path.join(directory, description["files"]["scan_png"]),
            "truth": os.path.join(directory, description["files"]["truth_png"]),
            "dpi": description["dpi"], "lpi": description["lpi"], "mode": description["mode"]}


def generate(out, names, scale=1.0, jobs=8, samples=SHARED_SAMPLES, log=print):
    """Makes the pages that are missing; returns the index entries of the
    pages and of the shared samples (when samples is a folder that has them)."""
    os.makedirs(out, exist_ok=True)
    runs = {}
    for name in names:
        mode, dpi, lpi, shape, angle_set = parse_name(name)
        if not is_current(out, name, scale):
            runs.setdefault((mode, lpi, shape, angle_set or ""), []).append(dpi)
    if runs:
        log("generating %d pages in %d print runs" % (sum(len(d) for d in runs.values()), len(runs)))
        with ProcessPoolExecutor(max_workers=max(1, min(jobs, len(runs)))) as pool:
            futures = [pool.submit(print_run, mode, lpi, sorted(dpis), scale, out, shape, angle_set or None)
                       for (mode, lpi, shape, angle_set), dpis in sorted(runs.items())]
            for future in futures:
                future.result()
    entries = [page_entry(out, name, name) for name in names]
    if samples and os.path.isdir(samples):
        entries += [page_entry(samples, name, "sample-" + name) for name in SAMPLE_NAMES
                    if os.path.exists(os.path.join(samples, name + ".json"))]
    elif samples:
        log("no shared samples at %s: measuring the generated pages only" % samples)
    with open(os.path.join(out, "pages.json"), "w") as handle:
        json.dump(entries, handle, indent=1)
    return entries


def is_variant(name):
    """A resolvable page of another ruling, dot shape or angle set."""
    try:
        mode, dpi, lpi, shape, angle_set = parse_name(name)
    except ValueError:
        return False
    return mode in MODES and name == page_name(mode, dpi, lpi) + variant_suffix(shape, angle_set) and \
        (angle_set is None or mode == "color") and resolvable(dpi, lpi)


def chosen_names(arguments):
    if arguments.variants:
        return list(VARIANTS)
    if arguments.page:
        unknown = [name for name in arguments.page if name not in full_set() and not is_variant(name)]
        if unknown:
            sys.exit("unknown or unresolvable page: %s (pages are MODE-DPIdpi-LPIlpi, e.g. %s)"
                     % (", ".join(unknown), QUICK[0]))
        return list(arguments.page)
    return list(QUICK) if arguments.quick else full_set()


def add_page_options(parser):
    parser.add_argument("--quick", action="store_true", help="a handful of pages: " + ", ".join(QUICK))
    parser.add_argument("--page", action="append", help="only this page (repeatable), e.g. " + QUICK[0] +
                        " or color-600dpi-120lpi-ellipse-kmswap")
    parser.add_argument("--variants", action="store_true", help="the pages of other screens: " + ", ".join(VARIANTS))
    parser.add_argument("--scale", type=float, default=1.0, help="page size factor (1: 1.5 x 2.2 inch cards)")
    parser.add_argument("--samples", default=SHARED_SAMPLES, help="folder of the shared sample scans ('' for none)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(REPOSITORY, "build", "quality", "pages"))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    add_page_options(parser)
    arguments = parser.parse_args()
    entries = generate(arguments.out, chosen_names(arguments), arguments.scale, arguments.jobs, arguments.samples)
    print("%d pages in %s (index pages.json)" % (len(entries), arguments.out))
    if not arguments.page and not arguments.quick:
        print("not made (period under %.1f scan pixels): %s" % (MIN_PERIOD_PX, ", ".join(skipped_set())))


if __name__ == "__main__":
    main()
