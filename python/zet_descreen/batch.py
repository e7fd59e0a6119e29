"""Descreens many scan files on a Dask cluster, one task per file.

    python3 -m zet_descreen.batch INPUT... --out-dir DIR [--scheduler ADDRESS]
                                  [--method M] [--dpi N] [--workers N]

INPUTs are TIFF, PNG or JPEG files, folders (searched recursively; their
files keep their place below the folder) or glob patterns (quote them). With
--scheduler tcp://host:8786 the tasks run on that Dask cluster, whose
workers must see the inputs and DIR under the same paths (a shared file
system); without it, on a local cluster of worker processes. Workers read and
write the files themselves.

Each output is written under a temporary name and renamed, and recorded in
DIR/.zet_descreen-manifest/: a rerun with the same arguments skips the
outputs that are complete and redoes the rest. A task whose worker dies is
run again on another worker. A file that cannot be descreened fails only its
own task; it is listed at the end, and the exit status is then 1, as when
the scheduler cannot be reached (0: every file done or skipped; 2: bad
arguments; 130: interrupted).
"""

import argparse
import logging
import os
import sys
import time

from . import _native
from .batch_inputs import InputError, plan_outputs
from .batch_summary import BatchSummary
from .batch_task import descreen_task, remove_partial_outputs

PROGRAM = "zet_descreen.batch"
SUCCESS, FAILURE, USAGE, INTERRUPTED = 0, 1, 2, 130


def parse_arguments(arguments):
    parser = argparse.ArgumentParser(prog="python3 -m " + PROGRAM, description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 2)[2])
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="scan files, folders or glob patterns")
    parser.add_argument("--out-dir", required=True, metavar="DIR", help="folder for the outputs (created)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--method", default="spec", choices=_native.METHODS, help="the filter (default: spec)")
    parser.add_argument("--dpi", type=int, metavar="N", help="resolution to assume instead of the files'")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--retries", type=int, default=2, metavar="N",
                        help="times Dask retries a task that raised (default 2)")
    options = parser.parse_args(arguments)
    if options.dpi is not None and not 1 <= options.dpi <= 1000000:
        parser.error("--dpi must be 1 to 1000000")
    if options.workers < 1:
        parser.error("--workers must be at least 1")
    return options


def connect(options):
    from dask.distributed import Client, LocalCluster

    if options.scheduler:
        return Client(options.scheduler)
    cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster)


def run(client, plan, options, summary):
    from dask.distributed import as_completed, progress

    out_dir = os.path.abspath(options.out_dir)
    settings = {"dpi": options.dpi, "method": options.method}
    jobs = [{"input": source, "output": target, "out_dir": out_dir, "settings": settings}
            for source, target in plan]
    futures = client.map(descreen_task, jobs, pure=False, retries=options.retries)
    inputs = {future.key: job["input"] for future, job in zip(futures, jobs)}
    # Dask draws its bar on standard output, where the summary goes too.
    if sys.stdout.isatty():
        progress(futures)
        sys.stdout.write("\n")
    for future in as_completed(futures):
        try:
            summary.add(future.result())
        except Exception as error:  # the task's own exception, after its retries, or its lost worker
            summary.add_failure(inputs[future.key], "%s: %s" % (type(error).__name__, error))
    summary.partials_removed = client.submit(remove_partial_outputs, [target for _, target in plan], out_dir,
                                             pure=False).result()


def main(arguments=None):
    options = parse_arguments(sys.argv[1:] if arguments is None else arguments)
    try:
        plan = plan_outputs(options.inputs, options.out_dir)
    except InputError as error:
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return USAGE
    summary = BatchSummary()
    start = time.perf_counter()
    try:
        with connect(options) as client:
            run(client, plan, options, summary)
    except KeyboardInterrupt:
        print("%s: interrupted" % PROGRAM, file=sys.stderr)
        return INTERRUPTED
    except OSError as error:  # the scheduler cannot be reached, or the connection was lost
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return FAILURE
    print("%s: %s" % (PROGRAM, summary.text(time.perf_counter() - start)))
    return FAILURE if summary.failed else SUCCESS


if __name__ == "__main__":
    sys.exit(main())
