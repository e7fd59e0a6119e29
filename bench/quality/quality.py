#!/usr/bin/python3
"""Image quality of our descreening methods against the filters a user would
otherwise pick, on screened pages with ground truth.

Generates the pages (generate_pages.py; cached in OUT/pages), installs the
peers from Debian when they are missing (as root, or through sudo without a
password; otherwise the missing ones are left out and named), runs every
method on every page, measures each region class (metrics.py) and writes:

  OUT/quality.md    the tables: PSNR, SSIM and text sharpness per page and
                    class for every method, and the targets checked per page
  OUT/quality.json  the figures
  OUT/quality.png   the plot

The standard filter is `descreen` of the build (with `--method spec` once the
tool has that option); the adaptive method joins when `descreen --help` lists
`--method adaptive`. Pages run in parallel, one thread per method.

Usage: quality.py [--build DIR] [--out DIR] [--quick | --page NAME ...] [--jobs N]
                  [--methods KEY,KEY...] [--no-install]
"""

import argparse
import json
import math
import os
import shlex
import sys
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_pages  # noqa: E402
import methods as method_table  # noqa: E402
import metrics  # noqa: E402
import report  # noqa: E402

PLOT_PACKAGE = "python3-matplotlib"


def cached(command_file, command):
    try:
        with open(command_file) as handle:
            return handle.read() == command
    except OSError:
        return False


def measure_page(page, columns, out):
    """Runs the methods on one page and measures their outputs; columns are
    (name, spec) with the specs of methods.method_for."""
    folder = os.path.join(out, page["name"])
    os.makedirs(folder, exist_ok=True)
    with open(page["json"]) as handle:
        description = json.load(handle)
    truth = metrics.load(page["truth"], description["channels"])
    statistics = metrics.TruthStatistics(truth)
    masks = metrics.class_masks(description["regions"], truth.shape[:2])
    figures, seconds = {}, {}
    for key, spec in columns:
        method = method_table.method_for(spec)
        target = os.path.join(folder, key + ".png")
        command_file = target + ".command"
        command = shlex.join(method.command(page, page["scan"], target))
        # Peers are deterministic: their outputs are kept while the command
        # stays the same. Our methods run every time (the build changes).
        start = time.perf_counter()
        if method.kind == "ours" or not (os.path.exists(target) and cached(command_file, command)):
            method_table.run(method, page, target)
            with open(command_file, "w") as handle:
                handle.write(command)
            seconds[key] = time.perf_counter() - start
        figures[key] = metrics.measure(metrics.load(target, description["channels"]), statistics, masks)
    return {"page": page, "figures": figures, "seconds": seconds}


def json_safe(value):
    if isinstance(value, float) and math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if isinstance(value, dict):
        return {k: json_safe(v) for k, v in value.items()}
    if isinstance(value, list):
        return [json_safe(v) for v in value]
    return value


def page_order(page):
    """Largest pages first, so that the pool ends together."""
    with open(page["json"]) as handle:
        description = json.load(handle)
    return -description["width"] * description["height"] * description["channels"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(generate_pages.REPOSITORY, "build", "release"))
    parser.add_argument("--descreen", help="the descreen program (default: BUILD/ImageEngine/Host/descreen)")
    parser.add_argument("--out", default=os.path.join(generate_pages.REPOSITORY, "build", "quality"))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1), help="pages at once (default 8)")
    parser.add_argument("--methods", help="comma-separated method keys (default: every one; 'truth' is extra)")
    parser.add_argument("--no-install", action="store_true", help="leave out peers that are not installed")
    parser.add_argument("--no-plot", action="store_true")
    generate_pages.add_page_options(parser)
    arguments = parser.parse_args()
    started = time.perf_counter()

    descreen = os.path.abspath(arguments.descreen or os.path.join(arguments.build, "ImageEngine", "Host", "descreen"))
    if not os.access(descreen, os.X_OK):
        sys.exit("no descreen program at %s: build it first (cmake --build build/release)" % descreen)
    available, adaptive = method_table.all_methods(descreen)
    notes = []
    if not adaptive:
        notes.append("descreen --help lists no `--method adaptive`: the adaptive method's column is absent.")
    keys = arguments.methods.split(",") if arguments.methods else [m.key for m in available if m.key != "truth"]
    unknown = [key for key in keys if key not in {m.key for m in available}]
    if unknown:
        sys.exit("unknown or unavailable methods: %s (known: %s)" % (", ".join(unknown),
                                                                   ", ".join(m.key for m in available)))
    chosen = [m for m in available if m.key in keys]
    packages = {m.package for m in chosen if m.package} | (set() if arguments.no_plot else {PLOT_PACKAGE})
    missing = method_table.install(packages) if not arguments.no_install else \
        [p for p in packages if not method_table.package_installed(p)]
    if missing:
        notes.append("not installed, so left out: " + ", ".join(sorted(missing)))
        chosen = [m for m in chosen if m.package not in missing]
    plot = not arguments.no_plot and PLOT_PACKAGE not in missing

    names = generate_pages.chosen_names(arguments)
    if not arguments.page and not arguments.quick:
        notes.append("pages not made, their screen period being under %.1f scan pixels: %s"
                     % (generate_pages.MIN_PERIOD_PX, ", ".join(generate_pages.skipped_set())))
    pages = generate_pages.generate(os.path.join(arguments.out, "pages"), names, arguments.scale, arguments.jobs,
                                    arguments.samples, log=lambda text: print(text, flush=True))
    if arguments.samples and not os.path.isdir(arguments.samples):
        notes.append("the shared sample scans were not found at %s" % arguments.samples)
    print("measuring %d methods on %d pages, %d at once" % (len(chosen), len(pages), arguments.jobs), flush=True)
    keys = [m.key for m in chosen]
    with ProcessPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        columns = [(key, ("tool", descreen, key)) for key in keys]
        futures = {page["name"]: pool.submit(measure_page, page, columns, os.path.join(arguments.out, "outputs"))
                   for page in sorted(pages, key=page_order)}
        results = [futures[page["name"]].result() for page in pages]

    command = "bench/quality/quality.py " + " ".join(shlex.quote(a) for a in sys.argv[1:])
    candidates = [key for key in ("adaptive", "standard") if key in keys]
    elapsed = time.perf_counter() - started
    notes.append("the whole run took %.0f s with %d pages at once" % (elapsed, arguments.jobs))
    with open(os.path.join(arguments.out, "quality.md"), "w") as handle:
        handle.write(report.document(results, chosen, notes, candidates, command.strip()))
    with open(os.path.join(arguments.out, "quality.json"), "w") as handle:
        json.dump(json_safe({"methods": {m.key: {"label": m.label, "kind": m.kind, "parameters": m.parameters}
                                         for m in chosen}, "notes": notes, "results": results}), handle, indent=1)
    if plot:
        report.plot(results, chosen, os.path.join(arguments.out, "quality.png"))
    print("wrote %s (%.0f s)" % (os.path.join(arguments.out, "quality.md"), elapsed))


if __name__ == "__main__":
    main()
