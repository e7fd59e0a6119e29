"""What a batch is made of: files, folders searched recursively and glob
patterns, each input once, each with an output of its own."""

import os

import pytest

from batch_support import run_batch
from zet_descreen.batch_inputs import InputError, plan_outputs


@pytest.fixture
def tree(tmp_path):
    for name in ("a/one.png", "a/sub/two.TIF", "a/sub/deeper/three.jpeg", "a/notes.txt", "a/.hidden/four.png",
                 "b/one.png", "b/five.jpg"):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"")
    return tmp_path


def test_folders_keep_their_tree_files_and_patterns_their_names(tree):
    out = tree / "out"
    plan = plan_outputs([str(tree / "a"), str(tree / "b" / "five.jpg"), str(tree / "a" / "**" / "*.png")], str(out))
    assert [(os.path.relpath(source, tree), os.path.relpath(target, out)) for source, target in plan] == [
        ("a/one.png", "one.png"), ("a/sub/two.TIF", "sub/two.TIF"),
        ("a/sub/deeper/three.jpeg", "sub/deeper/three.jpeg"), ("b/five.jpg", "five.jpg")]


@pytest.mark.parametrize("inputs, out, text", [
    (["nothing-here.png"], "out", "no such file"),
    (["a/*.txt"], "out", "no TIFF, PNG or JPEG"),
    (["a", "b"], "out", "would both be written"),
    (["a/one.png", "b/one.png"], "out", "would both be written"),
    (["b"], "b", "would replace it"),
])
def test_inputs_that_make_no_batch(tree, inputs, out, text):
    with pytest.raises(InputError, match=text):
        plan_outputs([str(tree / item) for item in inputs], str(tree / out))


@pytest.mark.parametrize("options, text", [
    ([], "no such file"), (["--method", "median"], "invalid choice"), (["--dpi", "0"], "--dpi"),
    (["--workers", "0"], "--workers"),
])
def test_batch_usage_errors_exit_with_2(tree, options, text):
    missing = [] if options else [tree / "missing.png"]
    result = run_batch(tree / "a", *missing, *options, "--out-dir", tree / "out")
    assert result.returncode == 2 and text in result.stderr, result.stderr
    assert not (tree / "out").exists()


def test_unreachable_scheduler_fails_with_its_address(tree, monkeypatch):
    monkeypatch.setenv("DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT", "1s")
    result = run_batch(tree / "a", "--out-dir", tree / "out", "--scheduler", "tcp://127.0.0.1:1")
    assert result.returncode == 1 and "tcp://127.0.0.1:1" in result.stderr, result.stderr
