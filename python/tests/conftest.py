"""Shared fixtures: the build the package comes from, the descreen tool of
that build, the sample scans, and small screened images made here."""

import os
import pathlib
import subprocess

import numpy
import pytest

import zet_descreen

SAMPLES = pathlib.Path(os.environ.get("DESCREEN_SAMPLES_DIR",
                                      pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "samples"))
SAMPLE_NAMES = ["color-300dpi-150lpi", "color-600dpi-150lpi", "gray-200dpi-85lpi", "gray-600dpi-133lpi"]


def build_folder():
    """The CMake build whose package is imported (<build>/python/zet_descreen)."""
    return pathlib.Path(zet_descreen.__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build():
    return build_folder()


@pytest.fixture(scope="session")
def descreen_tool(build):
    tool = build / "ImageEngine" / "Host" / "descreen"
    if not tool.exists():
        pytest.skip("the descreen tool is not in the build %s" % build)
    return tool


@pytest.fixture(scope="session")
def samples():
    if not SAMPLES.is_dir():
        pytest.skip("the sample scans (%s) are absent" % SAMPLES)
    return SAMPLES


def run_tool(tool, *arguments):
    result = subprocess.run([str(tool), "-q", *map(str, arguments)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result


def screened(height, width, channels, seed=0, ruling=8.0):
    """A small clustered-dot screen over a smooth picture, with a solid bar and
    a thin rule: halftone, flat and edge pixels for the filter to tell apart."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    planes = []
    for plane in range(channels):
        angle = numpy.deg2rad(15 + 30 * plane)
        u = (x * numpy.cos(angle) + y * numpy.sin(angle)) * 2 * numpy.pi / ruling
        v = (-x * numpy.sin(angle) + y * numpy.cos(angle)) * 2 * numpy.pi / ruling
        tone = 0.5 + 0.4 * numpy.sin(x / (width + 1) * 3 + plane) * numpy.cos(y / (height + 1) * 2)
        dots = (numpy.cos(u) + numpy.cos(v)) / 4 + 0.5
        planes.append(numpy.where(dots < tone, 255, 0) ^ rng.integers(0, 24, (height, width)))
    image = numpy.stack(planes, axis=-1).astype(numpy.uint8)
    image[height // 3:height // 3 + max(1, height // 8), width // 4:width // 2] = 0
    image[:, min(width - 1, (2 * width) // 3)] = 0
    return image[..., 0] if channels == 1 else image
