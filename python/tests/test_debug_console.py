"""The engine's debug console in the package: discarded from the import on,
unless OSTREVIK_DEBUG_CONSOLE or send_debug_console_to names a place; the
batch passes its choice to the workers in each task."""

import os
import subprocess
import textwrap

import pytest

from batch_support import PYTHON, make_scans, package_environment, run_batch, summary_counts

ANNOUNCEMENT = "Module ImageProcessing"
CONSOLE_VARIABLE = "OSTREVIK_DEBUG_CONSOLE"

# An array and a file, as a user's first script would; then whatever the case adds.
USER_SCRIPT = textwrap.dedent("""
    import sys
    import numpy
    from PIL import Image
    import zet_descreen
    {before}
    folder = sys.argv[1]
    scan = (numpy.indices((96, 80)).sum(axis=0) % 5 * 60).astype(numpy.uint8)
    zet_descreen.descreen(scan, 600)
    Image.fromarray(scan).save(folder + "/scan.png", dpi=(600, 600))
    zet_descreen.descreen_file(folder + "/scan.png", folder + "/clean.tif")
    print("finished")
""")


def run_script(folder, before="", **variables):
    environment = package_environment()
    environment.pop(CONSOLE_VARIABLE, None)
    environment.update(variables)
    return subprocess.run([PYTHON, "-c", USER_SCRIPT.format(before=before), str(folder)], env=environment,
                          capture_output=True, text=True, timeout=120)


def test_import_and_descreening_print_nothing_on_standard_error(tmp_path):
    result = run_script(tmp_path)
    assert result.returncode == 0 and result.stdout == "finished\n", result.stderr
    assert result.stderr == ""
    assert (tmp_path / "clean.tif").exists()


@pytest.mark.parametrize("how", ["environment", "function"])
def test_the_announcement_lands_where_the_user_asks(tmp_path, how):
    log = tmp_path / "engine.log"
    if how == "environment":
        result = run_script(tmp_path, **{CONSOLE_VARIABLE: str(log)})
    else:
        result = run_script(tmp_path, before="zet_descreen.send_debug_console_to(%r)" % str(log))
    assert result.returncode == 0 and result.stderr == "", result.stderr
    assert ANNOUNCEMENT in log.read_text()


def test_send_debug_console_to_none_shows_it_on_standard_error(tmp_path):
    result = run_script(tmp_path, before="zet_descreen.send_debug_console_to(None)")
    assert result.returncode == 0, result.stderr
    assert ANNOUNCEMENT in result.stderr


def test_batch_workers_are_quiet_unless_asked(tmp_path):
    inputs = make_scans(tmp_path / "scans", 2)
    quiet = run_batch(*inputs, "--out-dir", tmp_path / "quiet", "--workers", 1, check_status=0)
    assert ANNOUNCEMENT not in quiet.stderr
    log = tmp_path / "workers.log"
    asked = run_batch("--debug-console=" + str(log), *inputs, "--out-dir", tmp_path / "asked", "--workers", 1,
                      check_status=0)
    assert summary_counts(asked.stdout)[:3] == (2, 0, 0)
    assert ANNOUNCEMENT in log.read_text() and ANNOUNCEMENT not in asked.stderr
    # The bare option before an input leaves the input an input.
    on_stderr = run_batch("--debug-console", *inputs, "--out-dir", tmp_path / "stderr", "--workers", 1,
                          check_status=0)
    assert summary_counts(on_stderr.stdout)[:3] == (2, 0, 0)
    assert ANNOUNCEMENT in on_stderr.stderr
