"""The adaptive method and the screen analysis from Python: the bytes and
the measurements of descreen --method adaptive and descreen --analyze."""

import json

import numpy
import pytest
from PIL import Image

import zet_descreen
from conftest import run_tool, screened

# A grey and a colour sample, each a few hundred kilobytes of pixels.
ADAPTIVE_SAMPLES = ["gray-200dpi-85lpi", "color-300dpi-150lpi"]


def pixels(path):
    with Image.open(path) as image:
        return numpy.asarray(image)


@pytest.mark.parametrize("name", ADAPTIVE_SAMPLES)
def test_adaptive_arrays_and_files_are_the_tools(samples, descreen_tool, tmp_path, name):
    source = samples / (name + ".png")
    dpi = json.loads((samples / (name + ".json")).read_text())["dpi"]
    run_tool(descreen_tool, "--method", "adaptive", source, "-o", tmp_path / "tool.png")
    scan, expected = pixels(source), pixels(tmp_path / "tool.png")
    for threads in (1, 4):
        result = zet_descreen.descreen(scan, dpi, method="adaptive", threads=threads)
        assert numpy.array_equal(result, expected), threads
    # The method changes the image, so the comparison above could not pass
    # with the built-in filter.
    assert not numpy.array_equal(zet_descreen.descreen(scan, dpi), expected)
    zet_descreen.descreen_file(source, tmp_path / "ours.png", method="adaptive", threads=3)
    assert (tmp_path / "ours.png").read_bytes() == (tmp_path / "tool.png").read_bytes()


def test_a_given_ruling_is_the_tools_lpi(samples, descreen_tool, tmp_path):
    source = samples / "gray-200dpi-85lpi.tif"
    run_tool(descreen_tool, "--method", "adaptive", "--lpi", 70, source, "-o", tmp_path / "tool.tif")
    zet_descreen.descreen_file(source, tmp_path / "ours.tif", method="adaptive", lpi=70)
    assert (tmp_path / "ours.tif").read_bytes() == (tmp_path / "tool.tif").read_bytes()
    measured = zet_descreen.descreen(pixels(source), 200, method="adaptive")
    assert not numpy.array_equal(pixels(tmp_path / "ours.tif"), measured)


@pytest.mark.parametrize("name", ["gray-200dpi-85lpi", "gray-600dpi-133lpi", "color-300dpi-150lpi",
                                  "color-600dpi-150lpi"])
def test_analyze_measures_the_samples_screen_as_the_tool_does(samples, descreen_tool, name):
    truth = json.loads((samples / (name + ".json")).read_text())
    scan = pixels(samples / (name + ".png"))
    analysis = zet_descreen.analyze(scan, truth["dpi"])
    assert analysis.screened and analysis.lpi == pytest.approx(truth["lpi"], rel=0.03)
    assert analysis.period == pytest.approx(truth["dpi"] / analysis.lpi)
    assert 0.35 <= analysis.confidence <= 1 and analysis.angles == tuple(sorted(analysis.angles))
    # Every measured angle is a printed screen's; the black one always shows.
    printed = list(truth["angles_deg"].values())
    for measured in analysis.angles:
        assert min(abs(angle - measured) for angle in printed) <= 3, (measured, printed)
    assert min(abs(truth["angles_deg"]["K"] - measured) for measured in analysis.angles) <= 3
    report = run_tool(descreen_tool, "--analyze", samples / (name + ".png")).stdout
    assert report == "%s: %s\n" % (samples / (name + ".png"), analysis)
    # A view with negative strides is read as it is.
    view = scan[::-1, 7:]
    assert str(zet_descreen.analyze(view, truth["dpi"])) == str(
        zet_descreen.analyze(numpy.ascontiguousarray(view), truth["dpi"]))


@pytest.mark.parametrize("name", ["gray-600dpi-133lpi", "color-300dpi-150lpi"])
def test_analyze_finds_no_screen_on_the_unscreened_original(samples, name):
    analysis = zet_descreen.analyze(pixels(samples / (name + ".truth.png")), 600)
    assert not analysis.screened and analysis.confidence < 0.35
    assert (analysis.lpi, analysis.period, analysis.angles) == (None, None, ())
    assert str(analysis).startswith("no screen found")


@pytest.mark.parametrize("shape", [(0, 0), (1, 1), (127, 500, 3), (500, 127)])
def test_analyze_of_images_too_small_for_a_patch(shape):
    assert not zet_descreen.analyze(numpy.full(shape, 128, numpy.uint8), 600).screened


def test_analyze_checks_its_arguments():
    for image, dpi, text in ((screened(8, 8, 1), 0, "resolution"), (numpy.zeros((8, 8, 4), numpy.uint8), 600, ""),
                             (numpy.zeros((8, 8), numpy.float32), 600, "")):
        with pytest.raises(ValueError, match=text):
            zet_descreen.analyze(image, dpi)
