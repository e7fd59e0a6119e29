"""One file of a batch, as a Dask task: runs on a worker, which reads the
input and writes the output itself, so no image travels through the
scheduler.

Outputs appear exactly once: descreen_file writes a temporary file beside
the output and renames it. Then a manifest entry is written the same way in
the output folder's .zet_descreen-manifest/ folder, recording the input
(path, size, modification time), the settings and the output (path, size,
modification time). A rerun skips an output whose entry still matches all of these and
redoes every other one; a worker that died before the entry was written
leaves at most a finished output, which is then written once more."""

import glob
import json
import os
import tempfile
import time

from . import _native

MANIFEST_FOLDER = ".zet_descreen-manifest"
# Temporary files (descreen_file's and the manifest's): the final name and this.
PARTIAL_SUFFIX = ".partial-*"


def manifest_path(output, out_dir):
    return os.path.join(out_dir, MANIFEST_FOLDER, os.path.relpath(output, out_dir) + ".json")


def _file_identity(path):
    status = os.stat(path)
    return {"path": path, "size": status.st_size, "mtime_ns": status.st_mtime_ns}


def _write_atomically(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=os.path.basename(path) + ".partial-")
    with os.fdopen(descriptor, "w") as stream:
        stream.write(text)
        stream.flush()
        os.fsync(stream.fileno())
    os.replace(temporary, path)


def _complete_entry(entry_path, job, source):
    """The manifest entry when it proves the output complete and current."""
    try:
        with open(entry_path) as stream:
            entry = json.load(stream)
        if entry["input"] != source or entry["settings"] != job["settings"]:
            return None
        if entry["output"] != _file_identity(job["output"]):
            return None
        return entry
    except (OSError, ValueError, KeyError, TypeError):
        return None


def descreen_task(job):
    """job: {"input", "output", "out_dir", "settings": {"dpi", "method"}}.

    Returns {"input", "status": "done" | "skipped" | "failed", "pages",
    "pixels", "reason", "warnings"}. A file the library refuses fails its
    own task; anything else is raised, for Dask to retry the task."""
    result = {"input": job["input"], "status": "done", "pages": 0, "pixels": 0, "reason": "", "warnings": []}
    entry_path = manifest_path(job["output"], job["out_dir"])
    try:
        source = _file_identity(job["input"])
    except OSError as error:
        return dict(result, status="failed", reason="cannot read '%s': %s" % (job["input"], error.strerror))
    entry = _complete_entry(entry_path, job, source)
    if entry:
        return dict(result, status="skipped", pages=entry["pages"], pixels=entry["pixels"])

    os.makedirs(os.path.dirname(job["output"]), exist_ok=True)
    settings = job["settings"]
    start = time.perf_counter()
    try:
        report = _native.descreen_file(job["input"], job["output"], dpi=settings["dpi"], method=settings["method"],
                                       threads=1)
    except (OSError, ValueError, MemoryError) as error:
        return dict(result, status="failed", reason=str(error))
    entry = {"input": source, "settings": settings, "output": _file_identity(job["output"]),
             "pages": report.pages, "pixels": report.pixels, "seconds": time.perf_counter() - start}
    _write_atomically(entry_path, json.dumps(entry))
    return dict(result, pages=report.pages, pixels=report.pixels, warnings=list(report.warnings))


def remove_partial_outputs(outputs, out_dir):
    """Removes the temporary files that workers killed mid-file left beside
    these outputs and their manifest entries; run when no task of the batch
    is left. Returns how many."""
    removed = 0
    for output in outputs:
        for partial in glob.glob(glob.escape(output) + PARTIAL_SUFFIX) + glob.glob(
                glob.escape(manifest_path(output, out_dir)) + PARTIAL_SUFFIX):
            try:
                os.remove(partial)
                removed += 1
            except FileNotFoundError:
                pass
    return removed
