#!/usr/bin/python3
"""Throughput of python3 -m zet_descreen.batch on 1, 2 and 4 worker processes.

Generates an A5 600 dpi colour page (3500 x 5000, the screened samples tiled
by descreen-timing, as bench/peers/peers.py does) and links it under 100
names, then descreens the 100 pages on a local Dask cluster of N worker
processes (one thread each) and prints pages per minute, megapixels per
second and the speed-up over one worker as a Markdown table. The cluster is
started before the clock starts; each run writes fresh outputs. The figure
of two Python threads calling descreen() on one process (the interpreter
lock released) comes last.

Usage: bench/python/batch_throughput.py [--build DIR] [--out DIR] [--pages N] [--workers 1,2,4]
"""

import argparse
import logging
import os
import shutil
import subprocess
import sys
import threading
import time

PAGE = (3500, 5000)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"), help="release build folder")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "batch-bench"), help="scratch folder")
    parser.add_argument("--pages", type=int, default=100)
    parser.add_argument("--workers", default="1,2,4", help="worker process counts, comma-separated")
    arguments = parser.parse_args()
    sys.path.insert(0, os.path.join(arguments.build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join([os.path.join(arguments.build, "python")] +
                                               [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    import numpy
    from dask.distributed import Client, LocalCluster
    from PIL import Image

    import zet_descreen
    from zet_descreen.batch import parse_arguments, run
    from zet_descreen.batch_inputs import plan_outputs
    from zet_descreen.batch_summary import BatchSummary

    pages = os.path.join(arguments.out, "pages")
    os.makedirs(pages, exist_ok=True)
    first = os.path.join(pages, "page000.png")
    if not os.path.exists(first):
        timing = os.path.join(arguments.build, "ImageEngine", "Host", "descreen-timing")
        subprocess.run([timing, "page", str(PAGE[0]), str(PAGE[1]), first], check=True)
    for index in range(1, arguments.pages):
        name = os.path.join(pages, "page%03d.png" % index)
        if not os.path.exists(name):
            os.link(first, name)

    rows = ["| worker processes | pages/min | Mpx/s | speed-up | target (0.8 x N) |", "|---:|---:|---:|---:|---:|"]
    single = None
    for count in [int(value) for value in arguments.workers.split(",")]:
        out = os.path.join(arguments.out, "out-%d" % count)
        shutil.rmtree(out, ignore_errors=True)
        options = parse_arguments([pages, "--out-dir", out, "--workers", str(count)])
        plan = plan_outputs(options.inputs, options.out_dir)
        with LocalCluster(n_workers=count, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            summary = BatchSummary()
            start = time.perf_counter()
            run(client, plan, options, summary)
            seconds = time.perf_counter() - start
        shutil.rmtree(out, ignore_errors=True)
        assert len(summary.done) == arguments.pages and not summary.failed, summary.text(seconds)
        rate = summary.pixels / 1e6 / seconds
        single = single or rate
        rows.append("| %d | %.0f | %.1f | %.2f | %.1f |" % (count, summary.pages * 60 / seconds, rate, rate / single,
                                                          0.8 * count))
        print(rows[-1], flush=True)

    image = numpy.asarray(Image.open(first))
    zet_descreen.descreen(image, 600, threads=1)
    start = time.perf_counter()
    zet_descreen.descreen(image, 600, threads=1)
    one = time.perf_counter() - start
    workers = [threading.Thread(target=zet_descreen.descreen, args=(image, 600), kwargs={"threads": 1})
               for _ in range(2)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    two = time.perf_counter() - start
    print("\n".join(rows))
    print("\ndescreen() of one page on one thread: %.3f s; on two Python threads at once: %.3f s (%.2f x one)"
          % (one, two, two / one))


if __name__ == "__main__":
    main()
