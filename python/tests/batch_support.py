"""Helpers of the batch tests: screened scan files of every format, the
descreen tool's outputs to compare with, the batch program, and a real Dask
scheduler with worker processes on 127.0.0.1."""

import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import time

import numpy
from PIL import Image

from conftest import build_folder, screened

PYTHON = "/usr/bin/python3"
DASK = shutil.which("dask", path="/usr/bin") or "dask"
START_TIMEOUT = 60
SUMMARY = re.compile(r"(\d+) done, (\d+) skipped, (\d+) failed; (\d+) pages")
# (extension, channels, pages): PNG and JPEG one page, TIFF up to three.
KINDS = [(".png", 1, 1), (".png", 3, 1), (".tif", 1, 1), (".tif", 3, 2), (".jpg", 1, 1), (".jpg", 3, 1),
         (".tiff", 3, 3), (".jpeg", 3, 1)]


def package_environment():
    """The environment the batch and its workers need to import the package."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(build_folder() / "python")] + [p for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p])
    return environment


def write_scan(path, pages, dpi):
    images = [Image.fromarray(page) for page in pages]
    options = {"dpi": (dpi, dpi)}
    if path.suffix.lower() in (".jpg", ".jpeg"):
        options["quality"] = 92
    images[0].save(path, save_all=len(images) > 1, append_images=images[1:], **options)


def make_scans(folder, count, size=(72, 96)):
    """count screened scans in two levels of folders, every kind in turn."""
    paths = []
    for index in range(count):
        extension, channels, page_count = KINDS[index % len(KINDS)]
        subfolder = folder / ("part%d" % (index % 3)) / ("deep" if index % 2 else "")
        subfolder.mkdir(parents=True, exist_ok=True)
        pages = [screened(size[0] + 8 * page, size[1], channels, seed=index * 7 + page) for page in range(page_count)]
        path = subfolder / ("scan%02d%s" % (index, extension))
        write_scan(path, pages, 600 if index % 4 else 300)
        paths.append(path)
    return paths


def tool_outputs(tool, inputs, root, out, *options):
    """The descreen tool's output of each input, at its place below root."""
    for path in inputs:
        target = out / path.relative_to(root)
        target.parent.mkdir(parents=True, exist_ok=True)
        result = subprocess.run([str(tool), "-q", *options, str(path), "-o", str(target)], capture_output=True,
                                text=True)
        assert result.returncode == 0, result.stderr
    return out


def run_batch(*arguments, check_status=None):
    result = subprocess.run([PYTHON, "-m", "zet_descreen.batch", *map(str, arguments)], capture_output=True,
                            text=True, env=package_environment(), stdin=subprocess.DEVNULL, timeout=300)
    if check_status is not None:
        assert result.returncode == check_status, result.stdout + result.stderr
    return result


def summary_counts(output):
    match = SUMMARY.search(output)
    assert match, output
    return tuple(int(value) for value in match.groups())


def relative_files(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*")
                  if path.is_file() and ".zet_descreen-manifest" not in path.parts)


def assert_same_files(out, reference):
    assert relative_files(out) == relative_files(reference)
    for name in relative_files(reference):
        assert (out / name).read_bytes() == (reference / name).read_bytes(), name


def manifest_entries(out):
    folder = out / ".zet_descreen-manifest"
    return sorted(str(path.relative_to(folder))[:-len(".json")] for path in folder.rglob("*.json")) \
        if folder.is_dir() else []


def wait_until(condition, what, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.01)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class DaskCluster:
    """`dask scheduler` and `dask worker` processes, torn down however the
    test ends. Workers run without a nanny: a killed worker stays dead."""

    def __init__(self, folder):
        self.folder = folder
        self.scheduler_file = folder / "scheduler.json"
        self.workers = {}
        self.processes = []
        self.scheduler = self._start([DASK, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                      "--scheduler-file", str(self.scheduler_file)], "scheduler")
        wait_until(self._address_written, "the scheduler's address")

    def _start(self, command, name):
        log = open(self.folder / (name + ".log"), "w")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=package_environment(),
                                   cwd=self.folder, start_new_session=True)
        log.close()
        self.processes.append(process)
        return process

    def _address_written(self):
        assert self.scheduler.poll() is None, "the scheduler ended: see scheduler.log"
        try:
            return json.loads(self.scheduler_file.read_text())["address"]
        except (OSError, ValueError, KeyError):
            return None

    @property
    def address(self):
        return self._address_written()

    def start_worker(self, name):
        self.workers[name] = self._start(
            [DASK, "worker", "--scheduler-file", str(self.scheduler_file), "--name", name, "--nthreads", "1",
             "--no-nanny", "--no-dashboard", "--local-directory", str(self.folder / name)], name)

    def wait_for_workers(self, count):
        from dask.distributed import Client

        with Client(self.address, timeout=START_TIMEOUT) as client:
            client.wait_for_workers(count, timeout=START_TIMEOUT)

    def kill_worker(self, name):
        os.kill(self.workers[name].pid, signal.SIGKILL)
        self.workers[name].wait()

    def close(self):
        for process in reversed(self.processes):
            stop(process)


@contextlib.contextmanager
def dask_cluster(folder, worker_count):
    folder.mkdir(parents=True, exist_ok=True)
    cluster = DaskCluster(folder)
    try:
        for index in range(worker_count):
            cluster.start_worker("worker%d" % (index + 1))
        cluster.wait_for_workers(worker_count)
        yield cluster
    finally:
        cluster.close()


def partial_files(folder):
    return [str(path) for path in folder.rglob("*.partial-*")]


def screened_page(height, width):
    return numpy.ascontiguousarray(screened(height, width, 3, seed=99))
