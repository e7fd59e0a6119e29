"""The methods the harness compares: the unfiltered scan, our two methods and
the general-purpose filters a user would otherwise pick.

Each method turns a page's scan into an output file. Peers run one thread
each (the harness runs pages in parallel). Their neighbourhoods grow with the
scan resolution as a user's would: twice the radius at 600 dpi as at 300 dpi.
The FFT low-pass is the one peer told the page's ruling: its user sets the
cut-off below the screen's peak, which shows plainly in the spectrum. Each
peer's strength is the one with the best mean of photo, tint, text and
screened-text PSNR over the quick page set among a few a user would try
(peer_strengths.py measures them).
"""

import functools
import os
import re
import shutil
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"
CONVERT = "/usr/bin/convert"  # the real one, not a wrapper earlier in PATH
GMIC = "/usr/bin/gmic"
ONE_THREAD = {"OMP_NUM_THREADS": "1", "MAGICK_THREAD_LIMIT": "1", "OPENCV_FOR_THREADS_NUM": "1"}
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


def scaled(factor):
    return "dpi/300" if factor == 1 else "%g x dpi/300" % factor


def gaussian(sigma):
    return Method("blur%g" % sigma, "ImageMagick -blur 0x%g" % sigma, "peer", "imagemagick",
                  convert("-blur", "0x%g" % sigma), "sigma %g" % sigma)


def selective_blur(factor, threshold):
    def geometry(page):
        return "0x%g+%d%%" % (max(1.0, factor * strength(page["dpi"])), threshold)
    return Method("selective", "ImageMagick -selective-blur", "peer", "imagemagick",
                  convert("-selective-blur", geometry),
                  "0xS+%d%%, S = %s (at least 1)" % (threshold, scaled(factor)))


def median(factor):
    return Method("median", "ImageMagick -median", "peer", "imagemagick",
                  convert("-median", lambda p: str(2 * radius(p["dpi"], factor) + 1)),
                  "N x N, N = 2 R + 1, R = %s rounded (at least 1)" % scaled(factor))


def kuwahara(factor):
    return Method("kuwahara", "ImageMagick -kuwahara", "peer", "imagemagick",
                  convert("-kuwahara", lambda p: str(radius(p["dpi"], factor))),
                  "radius R = %s rounded (at least 1)" % scaled(factor))


def bandpass(share):
    def bound(page):
        # G'MIC's bound is not in cycles per pixel: measured with sine
        # gratings (any angle and image shape), a bound B passes up to
        # sqrt(B / 2.5) cycles per pixel.
        cycles_per_pixel = share * page["lpi"] / page["dpi"]
        return "0,%.5f" % (BANDPASS_BOUND_PER_SQUARED_CYCLE * cycles_per_pixel ** 2)
    return Method("bandpass", "G'MIC bandpass", "peer", "gmic", gmic(("-bandpass", bound)),
                  "low-pass at F = %g x lpi/dpi cycles per pixel (bound 0,2.5 F^2)" % share)


def gmic_bilateral(factor, value_sigma):
    return Method("gbilateral", "G'MIC bilateral", "peer", "gmic",
                  gmic(("-bilateral", lambda p: "%g,%d" % (max(1.0, factor * strength(p["dpi"])), value_sigma))),
                  "spatial sigma S = %s (at least 1), value sigma %d" % (scaled(factor), value_sigma))


def opencv_bilateral(factor, sigma):
    return Method("cvbilateral", "OpenCV bilateralFilter", "peer", "python3-opencv",
                  opencv("bilateral", lambda p: "%d,%d" % (2 * radius(p["dpi"], factor) + 1, sigma)),
                  "d = 2 R + 1, R = %s rounded (at least 1), sigmaColor %d, sigmaSpace %d"
                  % (scaled(factor), sigma, sigma))


def nlmeans(h):
    return Method("nlmeans", "OpenCV fastNlMeansDenoising(Colored)", "peer", "python3-opencv",
                  opencv("nlmeans", lambda p: str(h)), "h %d (and hColor %d), template 7, search 21" % (h, h))


PEERS = [gaussian(1), gaussian(2), gaussian(3), selective_blur(1, 35), median(1), kuwahara(2), bandpass(0.85),
         gmic_bilateral(1, 80), opencv_bilateral(2, 100), nlmeans(10)]
# The strengths peer_strengths.py tries; PEERS holds the winners. The
# Gaussians' sigmas are given.
TRIED = {
    "selective": [selective_blur(f, t) for f in (1, 2) for t in (20, 35, 50)],
    "median": [median(f) for f in (1, 1.5, 2)],
    "kuwahara": [kuwahara(f) for f in (1, 1.5, 2)],
    "bandpass": [bandpass(s) for s in (0.5, 0.6, 0.7, 0.85)],
    "gbilateral": [gmic_bilateral(f, v) for f in (1, 2) for v in (40, 80)],
    "cvbilateral": [opencv_bilateral(f, s) for f in (1, 2) for s in (50, 100)],
    "nlmeans": [nlmeans(h) for h in (10, 20, 40)],
}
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


@functools.lru_cache(maxsize=None)
def tool_methods(descreen):
    return {m.key: m for m in all_methods(descreen)[0]}


def method_for(spec):
    """The method a picklable spec names: ("tool", descreen, key) for the
    harness's methods, ("tried", peer key, index) for a peer's strength."""
    if spec[0] == "tool":
        return tool_methods(spec[1])[spec[2]]
    return TRIED[spec[1]][spec[2]]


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
