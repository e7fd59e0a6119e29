"""descreen() on arrays: the engine's bytes, any layout, any band count, and
errors instead of crashes."""

import numpy
import pytest
from PIL import Image

import zet_descreen
from conftest import SAMPLE_NAMES, run_tool, screened


def sample_dpi(path):
    return int(round(Image.open(path).info["dpi"][0]))


@pytest.mark.parametrize("name", SAMPLE_NAMES)
def test_samples_give_the_tools_bytes(samples, descreen_tool, tmp_path, name):
    source = samples / (name + ".png")
    run_tool(descreen_tool, source, "-o", tmp_path / "tool.png")
    expected = numpy.asarray(Image.open(tmp_path / "tool.png"))
    scan = numpy.asarray(Image.open(source))
    result = zet_descreen.descreen(scan, sample_dpi(source))
    assert result.shape == scan.shape and result.dtype == numpy.uint8
    assert numpy.array_equal(result, expected)
    assert not numpy.array_equal(result, scan)


def views(image):
    """The same pixels in layouts a caller may hand over."""
    flipped = image[::-1, ::-1].copy()[::-1, ::-1]
    fortran = numpy.asfortranarray(image)
    wide = numpy.zeros((image.shape[0], image.shape[1] * 2) + image.shape[2:], numpy.uint8)
    wide[:, ::2] = image
    padded = numpy.zeros((image.shape[0] + 3, image.shape[1] + 5) + image.shape[2:], numpy.uint8)
    padded[1:-2, 2:-3] = image
    cases = [("negative steps", flipped), ("Fortran order", fortran), ("every other column", wide[:, ::2]),
             ("window of a larger array", padded[1:-2, 2:-3]), ("read-only", readonly(image))]
    if image.ndim == 3:
        planar = numpy.ascontiguousarray(numpy.moveaxis(image, 2, 0))
        cases.append(("planes moved last", numpy.moveaxis(planar, 0, 2)))
        bgr = numpy.ascontiguousarray(image[..., ::-1])
        cases.append(("reversed channel order", bgr[..., ::-1]))
    return cases


def readonly(image):
    copy = image.copy()
    copy.flags.writeable = False
    return copy


@pytest.mark.parametrize("channels", [1, 3])
def test_views_and_strides_give_the_bytes_of_the_packed_image(channels):
    image = screened(61, 47, channels, seed=channels)
    expected = zet_descreen.descreen(image, 600)
    for name, view in views(image):
        assert numpy.array_equal(view, image), name
        result = zet_descreen.descreen(view, 600)
        assert result.flags.c_contiguous and result.shape == image.shape, name
        assert numpy.array_equal(result, expected), name
    # The view's own pixels, not its base: a reversed view is filtered as
    # the reversed picture.
    reversed_view = image[::-1]
    assert numpy.array_equal(zet_descreen.descreen(reversed_view, 600),
                             zet_descreen.descreen(numpy.ascontiguousarray(reversed_view), 600))


def test_input_is_left_as_it_is_and_result_is_new():
    image = screened(40, 40, 3)
    before = image.copy()
    result = zet_descreen.descreen(image, 600)
    assert numpy.array_equal(image, before)
    assert not numpy.shares_memory(result, image)


@pytest.mark.parametrize("channels", [1, 3])
@pytest.mark.parametrize("dpi", [200, 300, 600])
def test_any_band_count_gives_the_bytes_of_one_band(channels, dpi):
    image = screened(97, 53, channels, seed=dpi)
    one = zet_descreen.descreen(image, dpi, threads=1)
    for threads in (0, 2, 3, 7, 16, 97, 500):
        assert numpy.array_equal(zet_descreen.descreen(image, dpi, threads=threads), one), threads


def test_resolution_picks_the_thresholds():
    image = screened(60, 60, 1)
    results = [zet_descreen.descreen(image, dpi) for dpi in (200, 300, 600)]
    assert not numpy.array_equal(results[0], results[1])
    assert not numpy.array_equal(results[1], results[2])
    assert numpy.array_equal(zet_descreen.descreen(image, 650), results[2])


HUGE = numpy.lib.stride_tricks.as_strided


@pytest.mark.parametrize("argument, error, text", [
    (numpy.zeros((8, 8), numpy.uint16), ValueError, "uint8"),
    (numpy.zeros((8, 8), numpy.int8), ValueError, "uint8"),
    (numpy.zeros((8, 8), bool), ValueError, "uint8"),
    (numpy.zeros((8, 8), numpy.float32), ValueError, "uint8"),
    (numpy.zeros(8, numpy.uint8), ValueError, "shape"),
    (numpy.zeros((8, 8, 4), numpy.uint8), ValueError, "shape"),
    (numpy.zeros((8, 8, 1), numpy.uint8), ValueError, "shape"),
    (numpy.zeros((2, 8, 8, 3), numpy.uint8), ValueError, "shape"),
    (HUGE(numpy.zeros(1, numpy.uint8), (2 ** 33, 4), (0, 0)), ValueError, "too large"),
    (HUGE(numpy.zeros(1, numpy.uint8), (4, 2 ** 31, 3), (0, 0, 0)), ValueError, "too large"),
    (HUGE(numpy.zeros(1, numpy.uint8), (2 ** 34, 2 ** 28), (0, 0)), ValueError, "too large"),
    (HUGE(numpy.zeros(1, numpy.uint8), (2 ** 31, 2 ** 28, 1), (0, 0, 0)), ValueError, "shape"),
    (HUGE(numpy.zeros(1, numpy.uint8), (2 ** 20, 2 ** 20, 3), (0, 0, 0)), MemoryError, ""),
    ("not an image", TypeError, "incompatible"),
])
def test_bad_arrays_raise(argument, error, text):
    with pytest.raises(error, match=text):
        zet_descreen.descreen(argument, 600)


@pytest.mark.parametrize("keywords, text", [
    ({"dpi": 0}, "resolution"), ({"dpi": -600}, "resolution"), ({"dpi": 1000001}, "resolution"),
    ({"dpi": 600, "threads": -1}, "threads"), ({"dpi": 600, "method": "blur"}, "unknown method"),
    ({"dpi": 600, "lpi": 150}, "'adaptive' only"), ({"dpi": 600, "method": "adaptive", "lpi": 9}, "lpi must be 10"),
    ({"dpi": 600, "method": "adaptive", "lpi": 601}, "lpi must be 10"),
])
def test_bad_arguments_raise_value_error(keywords, text):
    with pytest.raises(ValueError, match=text):
        zet_descreen.descreen(screened(8, 8, 1), **keywords)


def test_methods_of_this_build():
    assert zet_descreen.METHODS == ("spec", "adaptive")
