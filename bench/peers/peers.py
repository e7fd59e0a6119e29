#!/usr/bin/python3
"""Descreening speed against the filters a user would otherwise pick.

Generates an A5 and an A4 600 dpi colour scan (the screened sample scans,
tiled), installs the peers from Debian when they are missing, and times in
one run, on the same scans:

  * the straightforward engine and the fast engine on one core (filter alone);
  * descreen with 1 and N threads (whole process, file in and file out, and
    the banded filter alone);
  * OpenCV's bilateral filter, G'MIC's FFT low-pass "bandpass" and
    ImageMagick's "convert IN -blur 0x2 OUT" (whole process; the filter alone
    where the peer can time it);
  * libvips, which streams as descreen does: "vips gaussblur IN OUT 1.5"
    against descreen on an A5 colour and an A4 grey page in PNG, JPEG,
    uncompressed and Deflate TIFF with the same output compression (whole
    process and peak memory, each of descreen's two methods), the thread
    scaling of descreen on TIFF in strips and on JPEG with restart markers,
    descreen on PNG against the time inflating the PNG alone takes,
    and a 30000 x 30000 colour TIFF (peak memory, and its rows checked
    against the whole-image filter on a crop).

Prints one table (megapixels per second and our speed as a multiple of each)
and writes it with a plot to the output folder, beside the thread scaling
and peak memory on the A4 scan and the Descreen command's own overhead.

Usage: bench/peers/peers.py [--build DIR] [--out DIR] [--threads N] [--only-libvips]
Needs a release build with the programs (descreen, descreen-timing) in it.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

PEER_PACKAGES = ["python3-opencv", "gmic", "imagemagick", "libvips-tools", "python3-matplotlib"]
A5 = (3500, 5000)
A4 = (4961, 7016)
# Best of several runs: other work on the machine only ever slows a run down.
WHOLE_RUNS = 5
SCALING_RUNS = 9
# The bilateral filter a user picks against a 150 lpi screen at 600 dpi: a
# 5-pixel neighbourhood, colour and space sigmas of 50.
OPENCV_SCRIPT = r"""
import cv2, sys, time
image = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)
start = time.perf_counter()
result = cv2.bilateralFilter(image, 5, 50, 50)
filtered = time.perf_counter()
cv2.imwrite(sys.argv[2], result)
print("filter seconds %.4f" % (filtered - start))
"""
GMIC_BANDPASS = ["-bandpass", "0,0.2"]
DEBIAN_PYTHON = "/usr/bin/python3"
CONVERT = "/usr/bin/convert"  # the real one, not a wrapper earlier in PATH
VIPS = "/usr/bin/vips"
# (format, input extension, flags of the page generator, libvips's output
# options, descreen's output arguments): the same compression on both sides.
# libvips 8.14 writes Deflate TIFF at zlib's default level 6 (its "level"
# option is for Zstandard only); descreen writes level 1, its default.
LIBVIPS_FORMATS = [
    ("PNG, zlib level 1", "png", [], "[compression=1]", []),
    ("JPEG, quality 95", "jpg", [], "[Q=95]", []),
    ("TIFF, uncompressed", "tif", ["none"], "[compression=none]", []),
    ("TIFF, Deflate", "tif", [], "[compression=deflate]", []),
]
# descreen's two filters, each against libvips: (name in the tables, --method value).
METHODS = [("standard", "spec"), ("adaptive", "adaptive")]
LARGE = (30000, 30000)
# Rows of the large page checked against the whole-image filter on a crop.
LARGE_CROP = (15001, 301)


def installed(package):
    policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
    match = re.search(r"Installed: (\S+)", policy)
    return match is not None and match.group(1) != "(none)"


def install_peers():
    missing = [package for package in PEER_PACKAGES if not installed(package)]
    if not missing:
        return
    print("installing from Debian:", " ".join(missing), flush=True)
    if os.geteuid() != 0:
        sys.exit("peers.py: run as root to install " + " ".join(missing))
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=environment, stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True, env=environment,
                   stdout=subprocess.DEVNULL)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("peers.py: %s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stderr))
    return result


def best_wall_seconds(command, runs=WHOLE_RUNS, new_output=None):
    """The best wall time of the command; with new_output, that file is
    removed before each run, outside the timing."""
    best = None
    for _ in range(runs):
        if new_output and os.path.exists(new_output):
            os.remove(new_output)
        start = time.perf_counter()
        run(command)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


def best_reported_seconds(command, pattern, runs=WHOLE_RUNS):
    """The best of the times a program reports about itself."""
    best = None
    for _ in range(runs):
        output = run(command)
        match = re.search(pattern, output.stdout + output.stderr)
        if not match:
            sys.exit("peers.py: no timing in the output of " + " ".join(command))
        seconds = float(match.group(1))
        best = seconds if best is None else min(best, seconds)
    return best


def timing_seconds(timing, arguments):
    output = run([timing] + arguments).stdout
    return {line.split(" seconds ")[0]: float(line.split()[2])
            for line in output.splitlines() if " seconds " in line}


def megapixels(size):
    return size[0] * size[1] / 1e6


def max_rss_kib(command):
    output = run(["/usr/bin/time", "-v"] + command)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", output.stderr).group(1))


def png_inflate_seconds(path, runs=WHOLE_RUNS):
    """The best time zlib takes to inflate the PNG's image data alone."""
    with open(path, "rb") as png:
        data = png.read()
    position, idat = 8, []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        if kind == b"IDAT":
            idat.append(data[position + 8:position + 8 + length])
        position += 12 + length
    stream = b"".join(idat)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        zlib.decompress(stream)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


def against_libvips(out, descreen, timing, threads):
    """Tables of descreen against libvips: speed and memory per format and
    method, thread scaling on TIFF and JPEG, the PNG floor and the large page."""
    report = []
    plot_rows = []  # (label, libvips seconds, descreen seconds per method)
    table = ["| page | format | libvips s | " + " | ".join(
        "%s s | × faster" % name for name, _ in METHODS) + " | libvips peak MiB | " + " | ".join(
        "%s peak MiB" % name for name, _ in METHODS) + " |",
        "|---|---|---:|" + "---:|---:|" * len(METHODS) + "---:|" + "---:|" * len(METHODS)]
    floors = ["| PNG page | inflating alone s | " + " | ".join("%s s | ratio" % name for name, _ in METHODS) +
              " |", "|---|---:|" + "---:|---:|" * len(METHODS)]
    for page_name, size, page_flags in (("A5 600 dpi colour", A5, []), ("A4 600 dpi grey", A4, ["grey"])):
        for format_name, extension, flags, vips_options, ours_arguments in LIBVIPS_FORMATS:
            stem = "%s-%s" % (page_name.split()[0].lower(), "grey" if page_flags else "colour")
            source = os.path.join(out, "%s-%s.%s" % (stem, "-".join(flags) or "default", extension))
            if not os.path.exists(source):
                run([timing, "page", str(size[0]), str(size[1]), source] + page_flags + flags)
            vips_out = os.path.join(out, "vips-out." + extension)
            ours_out = os.path.join(out, "ours-out." + extension)
            vips = [VIPS, "gaussblur", source, vips_out + vips_options, "1.5"]
            vips_seconds = best_wall_seconds(vips)
            vips_mib = max_rss_kib(vips) / 1024
            seconds, mib = [], []
            for _, method in METHODS:
                ours = [descreen, "-q", "--method", method, "--threads", str(threads), "-o", ours_out,
                        source] + ours_arguments
                seconds.append(best_wall_seconds(ours))
                mib.append(max_rss_kib(ours) / 1024)
            table.append("| %s | %s | %.3f | " % (page_name, format_name, vips_seconds) + " | ".join(
                "%.3f | %.2f" % (ours_seconds, vips_seconds / ours_seconds) for ours_seconds in seconds) +
                " | %.0f | " % vips_mib + " | ".join("%.0f" % m for m in mib) + " |")
            plot_rows.append(("%s, %s" % (page_name, format_name), vips_seconds, seconds))
            if extension == "png":
                floor = png_inflate_seconds(source)
                floors.append("| %s | %.3f | " % (page_name, floor) + " | ".join(
                    "%.3f | %.2f" % (ours_seconds, ours_seconds / floor) for ours_seconds in seconds) + " |")
    report += table + [""] + floors + [""]

    # The A4 colour page in TIFF strips (one row each, as libtiff writes
    # them by default) and as descreen's own JPEG, whose restart markers
    # start every 64 rows.
    scaling_sources = [("TIFF uncompressed", "a4-colour-none.tif", ["none"]),
                       ("TIFF Deflate", "a4-colour-default.tif", []),
                       ("JPEG with restart markers", "a4-colour-default.jpg", [])]
    sources = []
    for _, name, flags in scaling_sources:
        source = os.path.join(out, name)
        if not os.path.exists(source):
            run([timing, "page", str(A4[0]), str(A4[1]), source] + flags)
        sources.append(source)
    # Writing a new file, and replacing the file of the run before: ext4
    # then writes the new file out and frees the old one's cached pages
    # within the rename, whatever the thread count.
    for new_file in (True, False):
        scaling = ["| threads (A4 600 dpi colour, %s) | " % (
            "new output" if new_file else "replacing the output") + " | ".join(
            "%s s | speed-up" % name for name, _, _ in scaling_sources) + " | target 0.8 × N |",
            "|---:|" + "---:|---:|" * len(scaling_sources) + "---:|"]
        single = []
        for count in (1, 2, 4, 8):
            cells = ["%d" % count]
            for index, source in enumerate(sources):
                output = os.path.join(out, "ours-scaling" + os.path.splitext(source)[1])
                seconds = best_wall_seconds([descreen, "-q", "--threads", str(count), "-o", output, source],
                                            SCALING_RUNS, output if new_file else None)
                if count == 1:
                    single.append(seconds)
                cells += ["%.3f" % seconds, "%.2f" % (single[index] / seconds)]
            cells.append("%.1f" % (0.8 * count))
            scaling.append("| " + " | ".join(cells) + " |")
        report += scaling + [""]

    large = os.path.join(out, "large-%dx%d.tif" % LARGE)
    if not os.path.exists(large):
        run([timing, "large-page", str(LARGE[0]), str(LARGE[1]), large])
    large_out = os.path.join(out, "ours-large.tif")
    command = [descreen, "-q", "--threads", str(threads), "-o", large_out, large]
    start = time.perf_counter()
    large_mib = max_rss_kib(command) / 1024
    large_seconds = time.perf_counter() - start
    crop = run([timing, "crop-check", large, large_out, str(LARGE_CROP[0]), str(LARGE_CROP[1])]).stdout.strip()
    vips_large = [VIPS, "gaussblur", large, os.path.join(out, "vips-large.tif[compression=none]"), "1.5"]
    start = time.perf_counter()
    vips_large_mib = max_rss_kib(vips_large) / 1024
    vips_large_seconds = time.perf_counter() - start
    for path in (large_out, os.path.join(out, "vips-large.tif")):
        os.remove(path)
    report.append("%d x %d colour TIFF, uncompressed (%.1f GB of pixels): descreen %.1f s, peak %.0f MiB "
                  "(target < 300 MB); libvips %.1f s, peak %.0f MiB. %s" % (
                      LARGE[0], LARGE[1], LARGE[0] * LARGE[1] * 3 / 1e9, large_seconds, large_mib,
                      vips_large_seconds, vips_large_mib, crop))
    return report, plot_rows


def plot_against_libvips(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plot
    figure, axes = plot.subplots(figsize=(9, 5.5))
    positions = range(len(rows))
    bars = 1 + len(METHODS)
    height = 0.8 / bars
    axes.barh([p - 0.4 + height / 2 for p in positions], [row[1] for row in rows], height=height,
              label="vips gaussblur 1.5")
    for index, (name, _) in enumerate(METHODS):
        axes.barh([p - 0.4 + height * (index + 1.5) for p in positions], [row[2][index] for row in rows],
                  height=height, label="descreen, %s method" % name)
    axes.set_yticks(list(positions))
    axes.set_yticklabels([row[0] for row in rows])
    axes.invert_yaxis()
    axes.set_xlabel("seconds, whole process (file in, file out)")
    axes.set_title("descreen against libvips, %d cores" % os.cpu_count())
    axes.legend(loc="lower right")
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def main():
    # Debian's OpenCV and matplotlib belong to Debian's Python.
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.path.exists(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "release"), help="release build folder")
    parser.add_argument("--out", default=os.path.join(root, "build", "peers"), help="folder for scans and results")
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="threads for the N-thread runs")
    parser.add_argument("--only-libvips", action="store_true", help="only the comparison with libvips")
    arguments = parser.parse_args()

    host = os.path.join(arguments.build, "ImageEngine", "Host")
    descreen = os.path.join(host, "descreen")
    timing = os.path.join(host, "descreen-timing")
    plugin = os.path.join(arguments.build, "ImageEngine", "Enhancements", "zet_Descreen", "libzet_Descreen.so")
    for program in (descreen, timing, plugin):
        if not os.path.exists(program):
            sys.exit("peers.py: %s is missing; build the release tree first" % program)
    install_peers()
    os.makedirs(arguments.out, exist_ok=True)
    out = arguments.out
    threads = arguments.threads

    print("against libvips", flush=True)
    libvips_report, libvips_rows = against_libvips(out, descreen, timing, threads)
    with open(os.path.join(out, "libvips.md"), "w") as text:
        text.write("\n".join(["Cores: %d; load average at the end %.1f." % (os.cpu_count(), os.getloadavg()[0]), ""] +
                             libvips_report + [""]))
    plot_against_libvips(libvips_rows, os.path.join(out, "libvips.png"))
    print("\n".join(libvips_report))
    print("wrote", os.path.join(out, "libvips.md"), "and", os.path.join(out, "libvips.png"))
    if arguments.only_libvips:
        return

    a5 = os.path.join(out, "a5-600dpi-colour.png")
    a4 = os.path.join(out, "a4-600dpi-colour.png")
    print("generating the scans", flush=True)
    run([timing, "page", str(A5[0]), str(A5[1]), a5])
    run([timing, "page", str(A4[0]), str(A4[1]), a4])
    a5_mp = megapixels(A5)
    a4_mp = megapixels(A4)

    rows = []  # (name, whole seconds or None, filter seconds or None)
    print("timing our engines", flush=True)
    stage = timing_seconds(timing, ["engine", a5, "stage", "1"])["engine"]
    fast = timing_seconds(timing, ["engine", a5, "fast"])["engine"]
    rows.append(("straightforward engine, 1 core", None, stage))
    rows.append(("fast engine, 1 core", None, fast))
    for count in (1, threads):
        bands = timing_seconds(timing, ["bands", a5, str(count), str(SCALING_RUNS)])["bands"]
        whole = best_wall_seconds([descreen, "-q", "--threads", str(count), "-o", os.path.join(out, "ours.png"), a5])
        rows.append(("descreen --threads %d" % count, whole, bands))

    print("timing the peers", flush=True)
    opencv = [sys.executable, "-c", OPENCV_SCRIPT, a5, os.path.join(out, "opencv.png")]
    rows.append(("OpenCV bilateralFilter(5, 50, 50)", best_wall_seconds(opencv),
                 best_reported_seconds(opencv, r"filter seconds ([0-9.]+)")))
    gmic = ["gmic", "-input", a5, "-tic"] + GMIC_BANDPASS + ["-toc", "-output", os.path.join(out, "gmic.png")]
    rows.append(("G'MIC bandpass 0,0.2", best_wall_seconds(gmic, 1),
                 best_reported_seconds(gmic, r"Elapsed time: ([0-9.]+) s", 1)))
    # ImageMagick times nothing itself: its filter alone is the blur on its
    # memory-mapped cache format minus reading that format.
    cache = os.path.join(out, "a5.mpc")
    run([CONVERT, a5, cache])
    blur_alone = best_wall_seconds([CONVERT, cache, "-blur", "0x2", "null:"]) - best_wall_seconds(
        [CONVERT, cache, "null:"])
    rows.append(("ImageMagick convert -blur 0x2", best_wall_seconds(
        [CONVERT, a5, "-blur", "0x2", os.path.join(out, "imagemagick.png")]), blur_alone))

    ours = rows[3]
    table = ["| filter (A5 600 dpi colour PNG, %d x %d) | whole process Mpx/s | ours is × faster | "
             "filter alone Mpx/s | ours is × faster |" % A5,
             "|---|---:|---:|---:|---:|"]
    for name, whole, alone in rows:
        cells = [name]
        for seconds, our_seconds in ((whole, ours[1]), (alone, ours[2])):
            if seconds is None:
                cells += ["–", "–"]
            else:
                cells += ["%.1f" % (a5_mp / seconds), "%.1f" % (seconds / our_seconds)]
        table.append("| " + " | ".join(cells) + " |")

    print("thread scaling, memory and the command's overhead on A4", flush=True)
    scaling = ["| threads (A4 600 dpi colour, %d x %d) | filter alone Mpx/s | speed-up | whole process Mpx/s |" % A4,
               "|---:|---:|---:|---:|"]
    single = None
    for count in (1, 2, 4, 8):
        bands = timing_seconds(timing, ["bands", a4, str(count), str(SCALING_RUNS)])["bands"]
        single = single or bands
        whole = best_wall_seconds([descreen, "-q", "--threads", str(count), "-o", os.path.join(out, "ours-a4.png"), a4])
        scaling.append("| %d | %.1f | %.2f | %.1f |" % (count, a4_mp / bands, single / bands, a4_mp / whole))
    image_mib = A4[0] * 3 * A4[1] / 2**20
    rss_mib = max_rss_kib([descreen, "-q", "-o", os.path.join(out, "ours-a4.png"), a4]) / 1024
    memory = "Peak memory of descreen on the A4 scan: %.0f MiB for an image of %.0f MiB (%.2f ×)." % (
        rss_mib, image_mib, rss_mib / image_mib)
    command = timing_seconds(timing, ["command", plugin, a4])
    overhead = ("Descreen command on the A4 scan: engine alone %.3f s; copy + engine %.3f s; command without the "
                "cancel event %.3f s (+%.0f %% over the engine); with the cancel event %.3f s (its 40 ms waits)." % (
                    command["engine"], command["copy+engine"], command["command"],
                    100 * (command["command"] / command["engine"] - 1), command["command+cancel-event"]))

    load = os.getloadavg()[0]
    report = "\n".join(["Cores: %d; load average at the end %.1f." % (os.cpu_count(), load), ""] + table +
                       [""] + scaling + ["", memory, overhead, ""])
    print()
    print(report)
    with open(os.path.join(out, "peers.md"), "w") as text:
        text.write(report)

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plot
    names = [row[0] for row in rows]
    figure, axes = plot.subplots(figsize=(9, 4.5))
    positions = range(len(rows))
    whole = [a5_mp / row[1] if row[1] else 0 for row in rows]
    alone = [a5_mp / row[2] if row[2] else 0 for row in rows]
    axes.barh([p + 0.2 for p in positions], whole, height=0.4, label="whole process (file in, file out)")
    axes.barh([p - 0.2 for p in positions], alone, height=0.4, label="filter alone")
    axes.set_yticks(list(positions))
    axes.set_yticklabels(names)
    axes.invert_yaxis()
    axes.set_xscale("log")
    axes.set_xlabel("megapixels per second (log scale)")
    axes.set_title("Descreening an A5 600 dpi colour scan, %d cores" % os.cpu_count())
    axes.legend(loc="lower right")
    figure.tight_layout()
    figure.savefig(os.path.join(out, "peers.png"), dpi=110)
    print("wrote", os.path.join(out, "peers.md"), "and", os.path.join(out, "peers.png"))


if __name__ == "__main__":
    main()
