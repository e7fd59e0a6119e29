"""python3 -m zet_descreen.batch on real Dask clusters: a local cluster of
worker processes, and a `dask scheduler` with `dask worker` processes of its
own. Outputs are compared byte for byte with the descreen tool's."""

import os
import pty
import shutil
import signal
import subprocess
import threading

import pytest

from batch_support import (KINDS, PYTHON, assert_same_files, dask_cluster, make_scans, manifest_entries,
                           package_environment, partial_files, run_batch, screened_page, summary_counts, tool_outputs,
                           wait_until, write_scan)


@pytest.fixture(scope="module")
def scans(tmp_path_factory, descreen_tool):
    """30 small screened scans of every format and their tool outputs."""
    root = tmp_path_factory.mktemp("batch")
    inputs = make_scans(root / "scans", 30)
    reference = tool_outputs(descreen_tool, inputs, root / "scans", root / "reference")
    return root / "scans", reference, inputs


def test_local_cluster_gives_the_tools_files_and_a_rerun_skips_them(scans, tmp_path):
    folder, reference, inputs = scans
    out = tmp_path / "out"
    first = run_batch(folder, "--out-dir", out, "--workers", 3, check_status=0)
    pages = sum(KINDS[index % len(KINDS)][2] for index in range(30))
    assert summary_counts(first.stdout) == (30, 0, 0, pages)
    assert "Mpx/s" in first.stdout
    assert_same_files(out, reference)
    assert len(manifest_entries(out)) == 30 and not partial_files(out)

    second = run_batch(folder, "--out-dir", out, "--workers", 3, check_status=0)
    assert summary_counts(second.stdout)[:3] == (0, 30, 0)
    assert_same_files(out, reference)


def test_rerun_redoes_exactly_what_is_missing_or_stale(scans, tmp_path):
    folder, reference, inputs = scans
    out = tmp_path / "out"
    shutil.copytree(folder, tmp_path / "scans")
    folder = tmp_path / "scans"
    run_batch(folder, "--out-dir", out, "--workers", 2, check_status=0)
    names = sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())
    (out / names[0]).unlink()                                        # output lost
    (out / names[1]).write_bytes((out / names[1]).read_bytes()[:100])  # output cut short
    (out / ".zet_descreen-manifest" / (names[2] + ".json")).unlink()  # finished, never recorded
    (out / names[3]).with_name(os.path.basename(names[3]) + ".partial-AbC123").write_bytes(b"half")  # killed mid-file
    stamp = os.stat(folder / names[4])
    os.utime(folder / names[4], ns=(stamp.st_atime_ns, stamp.st_mtime_ns + 10 ** 9))  # input changed since
    rerun = run_batch(folder, "--out-dir", out, "--workers", 2, check_status=0)
    assert summary_counts(rerun.stdout)[:3] == (4, 26, 0)
    assert_same_files(out, reference)
    assert not partial_files(out)
    other_settings = run_batch(folder, "--out-dir", out, "--workers", 2, "--dpi", 300, check_status=0)
    assert summary_counts(other_settings.stdout)[:3] == (30, 0, 0)


def test_adaptive_method_gives_the_tools_adaptive_files(tmp_path, descreen_tool):
    # Pages of more than one analysis patch, so that the method finds their screen.
    inputs = make_scans(tmp_path / "scans", 6, size=(300, 260))
    reference = tool_outputs(descreen_tool, inputs, tmp_path / "scans", tmp_path / "reference", "--method", "adaptive")
    standard = tool_outputs(descreen_tool, inputs, tmp_path / "scans", tmp_path / "standard")
    out = tmp_path / "out"
    run_batch(tmp_path / "scans", "--out-dir", out, "--workers", 2, "--method", "adaptive", check_status=0)
    assert_same_files(out, reference)
    differ = [path for path in inputs
              if (out / path.relative_to(tmp_path / "scans")).read_bytes()
              != (standard / path.relative_to(tmp_path / "scans")).read_bytes()]
    assert len(differ) == len(inputs)


def interruptible():
    """Ctrl-C reaches the batch as it reaches a program run from a terminal:
    with SIGINT at its default, whatever the test runner inherited (one
    started in the background of a shell ignores it, and so would the batch)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def test_interrupted_batch_then_rerun_does_only_what_was_missing(tmp_path, descreen_tool):
    folder = tmp_path / "scans"
    inputs = make_scans(folder, 16, size=(700, 500))
    reference = tool_outputs(descreen_tool, inputs, folder, tmp_path / "reference")
    out = tmp_path / "out"
    batch = subprocess.Popen([PYTHON, "-m", "zet_descreen.batch", str(folder), "--out-dir", str(out), "--workers",
                              "1"], env=package_environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, text=True, preexec_fn=interruptible)
    try:
        wait_until(lambda: len(manifest_entries(out)) >= 2 or batch.poll() is not None, "the first outputs")
        batch.send_signal(signal.SIGINT)
        batch.communicate(timeout=120)
    finally:
        if batch.poll() is None:
            batch.kill()
            batch.wait()
    assert batch.returncode == 130
    complete = manifest_entries(out)
    assert 2 <= len(complete) < 16
    rerun = run_batch(folder, "--out-dir", out, "--workers", 2, check_status=0)
    assert summary_counts(rerun.stdout)[:3] == (16 - len(complete), len(complete), 0)
    assert_same_files(out, reference)
    assert not partial_files(out)


def test_scheduler_and_workers_with_a_corrupt_input_among_good_ones(scans, tmp_path):
    folder, reference, inputs = scans
    good = inputs[:10]
    corrupt = tmp_path / "corrupt.png"
    corrupt.write_bytes(good[1].read_bytes()[:60] if good[1].suffix == ".png" else b"\x89PNG\r\n\x1a\n broken")
    text = tmp_path / "notes.tif"
    text.write_text("not a scan")
    out = tmp_path / "out"
    with dask_cluster(tmp_path / "cluster", 2) as cluster:
        result = run_batch(*good, corrupt, text, "--out-dir", out, "--scheduler", cluster.address)
    assert result.returncode == 1, result.stdout + result.stderr
    assert summary_counts(result.stdout)[:3] == (10, 0, 2)
    failures = [line for line in result.stdout.splitlines() if line.startswith("failed: ")]
    assert len(failures) == 2 and str(corrupt) in failures[0] and str(text) in failures[1]
    assert all("cannot load" in line for line in failures)
    for path in good:
        assert (out / path.name).read_bytes() == (reference / path.relative_to(folder)).read_bytes()
    assert not (out / "corrupt.png").exists() and not (out / "notes.tif").exists()
    assert not partial_files(out)


def test_worker_killed_mid_batch_leaves_every_output_complete(tmp_path, descreen_tool):
    folder = tmp_path / "scans"
    folder.mkdir()
    write_scan(folder / "page00.png", [screened_page(900, 700)], 600)
    for index in range(1, 32):
        shutil.copy(folder / "page00.png", folder / ("page%02d.png" % index))
    reference = tool_outputs(descreen_tool, [folder / "page00.png"], folder, tmp_path / "reference")
    expected = (reference / "page00.png").read_bytes()
    out = tmp_path / "out"
    with dask_cluster(tmp_path / "cluster", 2) as cluster:
        batch = subprocess.Popen([PYTHON, "-m", "zet_descreen.batch", str(folder), "--out-dir", str(out),
                                  "--scheduler", cluster.address], env=package_environment(), text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: len(manifest_entries(out)) >= 2 or batch.poll() is not None, "the first outputs")
            done_when_killed = len(manifest_entries(out))
            cluster.kill_worker("worker1")
            stdout, stderr = batch.communicate(timeout=240)
        finally:
            if batch.poll() is None:
                batch.kill()
                batch.wait()
    assert done_when_killed < 32
    assert batch.returncode == 0, stdout + stderr
    # The killed worker's file may have been finished and recorded just before
    # the kill: its retry then finds it complete.
    done, skipped, failed, _ = summary_counts(stdout)
    assert done + skipped == 32 and skipped <= 1 and failed == 0
    assert sorted(os.listdir(out)) == [".zet_descreen-manifest"] + ["page%02d.png" % i for i in range(32)]
    for index in range(32):
        assert (out / ("page%02d.png" % index)).read_bytes() == expected, index
    assert not partial_files(out)


def test_progress_bar_on_a_terminal(scans, tmp_path):
    folder, reference, inputs = scans
    main, terminal = pty.openpty()
    shown = []
    reader = threading.Thread(target=read_until_closed, args=(main, shown))
    reader.start()
    try:
        batch = subprocess.run([PYTHON, "-m", "zet_descreen.batch", *map(str, inputs[:3]), "--out-dir",
                                str(tmp_path / "out"), "--workers", "1"], env=package_environment(),
                               stdin=subprocess.DEVNULL, stdout=terminal, stderr=subprocess.PIPE, timeout=300)
    finally:
        os.close(terminal)
        reader.join()
        os.close(main)
    assert batch.returncode == 0, batch.stderr
    text = b"".join(shown).decode(errors="replace")
    assert "100% Completed" in text
    assert summary_counts(text)[:3] == (3, 0, 0)


def read_until_closed(descriptor, chunks):
    while True:
        try:
            chunk = os.read(descriptor, 4096)
        except OSError:  # the terminal's other end closed
            return
        if not chunk:
            return
        chunks.append(chunk)
