"""Descreener: strips of rows in, the one-call bytes out, whatever the strips."""

import numpy
import pytest

import zet_descreen
from conftest import screened


def stream(image, heights, dpi=600):
    engine = zet_descreen.Descreener(image.shape[1], dpi, 1 if image.ndim == 2 else 3)
    parts, row = [], 0
    for height in heights:
        out = engine.feed(image[row:row + height])
        row += height
        assert out.shape[1:] == image.shape[1:] and out.dtype == numpy.uint8
        assert engine.rows_out == max(0, row - 3)
        parts.append(out)
    assert row == image.shape[0]
    parts.append(engine.finish())
    assert engine.finished and engine.rows_out == image.shape[0]
    return numpy.concatenate(parts)


def random_schedule(rng, height):
    heights, left = [], height
    while left:
        height = min(left, int(rng.choice([0, 1, 2, 3, 4, 5, 31, 32, 33, 64])))
        heights.append(height)
        left -= height
    return heights


@pytest.mark.parametrize("channels", [1, 3])
@pytest.mark.parametrize("dpi", [200, 300, 600])
def test_random_strip_schedules_give_the_one_call_bytes(channels, dpi):
    rng = numpy.random.default_rng(dpi + channels)
    image = screened(133, 41, channels, seed=dpi)
    expected = zet_descreen.descreen(image, dpi)
    schedules = [[133], [1] * 133, [0, 3, 0, 130], [2, 2, 129]] + [random_schedule(rng, 133) for _ in range(12)]
    for heights in schedules:
        assert numpy.array_equal(stream(image, heights, dpi), expected), heights


@pytest.mark.parametrize("height", [1, 2, 3, 4])
def test_images_shorter_than_the_engine_delay(height):
    image = screened(height, 9, 3)
    assert numpy.array_equal(stream(image, [height]), zet_descreen.descreen(image, 600))
    assert numpy.array_equal(stream(image, [1] * height), zet_descreen.descreen(image, 600))


def test_strips_may_be_views():
    image = screened(50, 30, 3, seed=4)
    flipped = image[::-1, :, ::-1].copy()
    engine = zet_descreen.Descreener(30, 600, 3)
    out = numpy.concatenate([engine.feed(flipped[::-1, :, ::-1][:20]), engine.feed(flipped[::-1, :, ::-1][20:]),
                             engine.finish()])
    assert numpy.array_equal(out, zet_descreen.descreen(image, 600))


def test_no_rows_give_no_image():
    engine = zet_descreen.Descreener(12, 600, 1)
    assert engine.feed(numpy.zeros((0, 12), numpy.uint8)).shape == (0, 12)
    assert engine.finish().shape == (0, 12)


@pytest.mark.parametrize("arguments, text", [
    ((0, 600, 3), "width"), ((-5, 600, 3), "width"), ((10, 0, 3), "resolution"), ((10, 600, 2), "channels"),
    ((2 ** 40, 600, 3), "too large"),
])
def test_bad_construction_raises(arguments, text):
    with pytest.raises(ValueError, match=text):
        zet_descreen.Descreener(*arguments)


def test_misuse_raises_and_keeps_the_engine_usable():
    engine = zet_descreen.Descreener(10, 600, 3)
    image = screened(20, 10, 3)
    first = engine.feed(image[:10])
    for rows in (numpy.zeros((3, 11, 3), numpy.uint8), numpy.zeros((3, 10), numpy.uint8),
                 numpy.zeros((3, 10, 3), numpy.float64)):
        with pytest.raises(ValueError):
            engine.feed(rows)
    rest = numpy.concatenate([first, engine.feed(image[10:]), engine.finish()])
    assert numpy.array_equal(rest, zet_descreen.descreen(image, 600))
    for call in (lambda: engine.feed(image), engine.finish):
        with pytest.raises(ValueError, match="finished"):
            call()
