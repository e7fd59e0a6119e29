"""The methods the harness compares: the unfiltered scan, our two methods and
the general-purpose filters a user would otherwise pick.

Each method turns a page's scan into an output file. Peers run one thread
each (the harness runs pages in parallel). Their neighbourhoods grow with the
scan resolution as a user's would: twice the radius at 600 dpi as at 300 dpi.
The FFT low-pass is the one peer told the page's ruling: its user sets the
cut-off below the screen's peak, which shows plainly in the spectrum. Each
peer's strength is the one with the best mean of photo, tint, text and
screened-text PSNR over the quick page set among a few a user would try
(docs/quality.md lists them).
"""

import os
import re
import shutil
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"
CONVERT = "/usr/bin/convert"  # the real one, not a wrapper earlier in PATH
GMIC = "/usr/bin/gmic"
ONE_THREAD = {"OMP_NUM_THREADS": "1", "MAGICK_THREAD_LIMIT": "1", "OPENCV_FOR_THREADS_NUM": "1"}
# The FFT low-pass keeps frequencies below this share of the screen's.
BANDPASS_SHARE_OF_RULING = 0.85
BANDPASS_BOUND_PER_SQUARED_CYCLE = 2.5
OPENCV_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "opencv_filter.py")


def strength(dpi):
    """How much larger than at 300 dpi a user makes a filter's neighbourhood."""
    return dpi / 300.0


def radius(dpi, factor=1.0):
    return max(1, int(round(factor * strength(dpi))))


class Method:
    """key: the table's column; kind: reference, ours or peer; package: the
    Debian package it needs; command(page, source, target) -> argv."""

    def __init__(self, key, label, kind, package, command, parameters):
        self.key = key
        self.label = label
        self.kind = kind
        self.package = package
        self.command = command
        self.parameters = parameters


def convert(*options):
    return lambda page, source, target: [CONVERT, source] + [o(page) if callable(o) else o for o in options] + [target]


def gmic(option):
    return lambda page, source, target: [GMIC, "-v", "-1", source, option[0], option[1](page), "-cut", "0,255",
                                         "-o", target]


def opencv(filter_name, parameter):
    return lambda page, source, target: [DEBIAN_PYTHON, OPENCV_SCRIPT, filter_name, parameter(page), source, target]


def copy_of(field):
    return lambda page, source, target: ["cp", page[field], target]


def bandpass_cutoff(page):
    # G'MIC's bound is not in cycles per pixel: measured with sine gratings
    # (any angle and image shape), a bound B passes up to sqrt(B / 2.5).
    cycles_per_pixel = BANDPASS_SHARE_OF_RULING * page["lpi"] / page["dpi"]
    return "0,%.5f" % (BANDPASS_BOUND_PER_SQUARED_CYCLE * cycles_per_pixel ** 2)


PEERS = [
    Method("blur1", "ImageMagick -blur 0x1", "peer", "imagemagick", convert("-blur", "0x1"), "sigma 1"),
    Method("blur2", "ImageMagick -blur 0x2", "peer", "imagemagick", convert("-blur", "0x2"), "sigma 2"),
    Method("blur3", "ImageMagick -blur 0x3", "peer", "imagemagick", convert("-blur", "0x3"), "sigma 3"),
    Method("selective", "ImageMagick -selective-blur", "peer", "imagemagick",
           convert("-selective-blur", lambda p: "0x%g+35%%" % max(1.0, strength(p["dpi"]))),
           "0xS+35%, S = dpi/300 (at least 1)"),
    Method("median", "ImageMagick -median", "peer", "imagemagick",
           convert("-median", lambda p: str(2 * radius(p["dpi"]) + 1)),
           "N x N, N = 2 R + 1, R = dpi/300 rounded (at least 1)"),
    Method("kuwahara", "ImageMagick -kuwahara", "peer", "imagemagick",
           convert("-kuwahara", lambda p: str(radius(p["dpi"], 2.0))), "radius R = dpi/150 rounded (at least 1)"),
    Method("bandpass", "G'MIC bandpass", "peer", "gmic", gmic(("-bandpass", bandpass_cutoff)),
           "low-pass at %.1f x lpi/dpi cycles per pixel (bound 0,2.5 F^2)" % BANDPASS_SHARE_OF_RULING),
    Method("gbilateral", "G'MIC bilateral", "peer", "gmic",
           gmic(("-bilateral", lambda p: "%g,80" % max(1.0, strength(p["dpi"])))),
           "spatial sigma S = dpi/300 (at least 1), value sigma 80"),
    Method("cvbilateral", "OpenCV bilateralFilter", "peer", "python3-opencv",
           opencv("bilateral", lambda p: "%d,100" % (2 * radius(p["dpi"], 2.0) + 1)),
           "d = 2 R + 1, R = dpi/150 rounded (at least 1), sigmaColor 100, sigmaSpace 100"),
    Method("nlmeans", "OpenCV fastNlMeansDenoising(Colored)", "peer", "python3-opencv",
           opencv("nlmeans", lambda p: "10"),
           "h 10 (and hColor 10), template 7, search 21"),
]
REFERENCES = [
    Method("scan", "unfiltered scan", "reference", None, copy_of("scan"), ""),
    Method("truth", "the truth itself (a check of the harness)", "reference", None, copy_of("truth"), ""),
]


def descreen_methods(descreen):
    """The standard filter, and the adaptive method when the tool offers it."""
    help_text = subprocess.run([descreen, "--help"], capture_output=True, text=True, check=True).stdout
    method_option = re.search(r"--method\b", help_text) is not None
    adaptive = method_option and re.search(r"\badaptive\b", help_text) is not None

    def tool(choice):
        def command(page, source, target):
            return [descreen, "-q", "--threads", "1", "--dpi", str(page["dpi"])] + \
                ["--method", choice] * (choice is not None) + [source, "-o", target]
        return command

    methods = [Method("standard", "descreen" + (" --method spec" if method_option else "") + " (standard filter)",
                      "ours", None, tool("spec" if method_option else None), "")]
    if adaptive:
        methods.append(Method("adaptive", "descreen --method adaptive", "ours", None, tool("adaptive"), ""))
    return methods, adaptive


def all_methods(descreen):
    ours, adaptive = descreen_methods(descreen)
    return REFERENCES[:1] + ours + PEERS + REFERENCES[1:], adaptive


def package_installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True).stdout
    return "install ok installed" in status


def install(packages, log=print):
    """Installs the missing Debian packages; returns those still missing."""
    missing = sorted({p for p in packages if not package_installed(p)})
    if not missing:
        return []
    command = ["apt-get", "install", "-y", "-o", "DPkg::Lock::Timeout=900", "--no-install-recommends"] + missing
    if os.geteuid() != 0:
        if shutil.which("sudo") is None or subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode:
            log("not root: these peers stay out until you run: apt-get install " + " ".join(missing))
            return missing
        command = ["sudo", "-n"] + command
    log("installing from Debian: " + " ".join(missing))
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(command, env=environment, capture_output=True, text=True)
    if result.returncode != 0:
        log("apt-get failed:\n" + result.stderr[-2000:])
    return [p for p in missing if not package_installed(p)]


def run(method, page, target):
    """Writes the method's output for the page; returns the command."""
    command = method.command(page, page["scan"], target)
    environment = dict(os.environ, **ONE_THREAD)
    result = subprocess.run(command, capture_output=True, text=True, env=environment)
    if result.returncode != 0 or not os.path.exists(target):
        sys.stderr.write(result.stderr[-2000:])
        raise RuntimeError("%s failed on %s: %s" % (method.key, page["name"], " ".join(command)))
    return command
