"""Property test: any small uint8 array of a taken shape, in any layout, is
descreened without a crash to the bytes of its packed copy, in one call, in
bands and in strips; every other array is refused with ValueError."""

import numpy
from hypothesis import given, settings, strategies

import zet_descreen

LAYOUTS = strategies.sampled_from(["packed", "reversed rows", "reversed columns", "strided", "transposed",
                                   "broadcast row"])


def arrange(image, layout):
    if layout == "reversed rows":
        return numpy.ascontiguousarray(image[::-1])[::-1]
    if layout == "reversed columns":
        return numpy.ascontiguousarray(image[:, ::-1])[:, ::-1]
    if layout == "strided":
        wide = numpy.zeros((image.shape[0] * 2, image.shape[1] * 3) + image.shape[2:], numpy.uint8)
        wide[::2, ::3] = image
        return wide[::2, ::3]
    if layout == "transposed":
        return numpy.ascontiguousarray(numpy.swapaxes(image, 0, 1)).swapaxes(0, 1)
    if layout == "broadcast row":
        return numpy.broadcast_to(image[:1], image.shape)
    return image


@settings(max_examples=150, deadline=None, database=None)
@given(height=strategies.integers(0, 12), width=strategies.integers(0, 12), rgb=strategies.booleans(),
       dpi=strategies.sampled_from([1, 150, 299, 300, 599, 600, 1000000]), layout=LAYOUTS,
       threads=strategies.integers(0, 20), seed=strategies.integers(0, 2 ** 32 - 1),
       cut=strategies.integers(0, 12))
def test_small_arrays_in_any_layout(height, width, rgb, dpi, layout, threads, seed, cut):
    shape = (height, width, 3) if rgb else (height, width)
    image = numpy.random.default_rng(seed).integers(0, 256, shape, dtype=numpy.uint8)
    view = arrange(image, layout)
    packed = numpy.ascontiguousarray(view)
    expected = zet_descreen.descreen(packed, dpi, threads=1)
    assert expected.shape == shape
    assert numpy.array_equal(zet_descreen.descreen(view, dpi, threads=threads), expected)
    if width:
        engine = zet_descreen.Descreener(width, dpi, 3 if rgb else 1)
        cut = min(cut, height)
        streamed = numpy.concatenate([engine.feed(view[:cut]), engine.feed(view[cut:]), engine.finish()])
        assert numpy.array_equal(streamed, expected)


@settings(max_examples=100, deadline=None, database=None)
@given(shape=strategies.lists(strategies.integers(0, 5), min_size=0, max_size=5),
       dtype=strategies.sampled_from(["uint8", "int8", "uint16", "float32", "bool", "complex64"]))
def test_other_arrays_are_refused(shape, dtype):
    array = numpy.zeros(shape, dtype)
    taken = dtype == "uint8" and (len(shape) == 2 or (len(shape) == 3 and shape[2] == 3))
    try:
        result = zet_descreen.descreen(array, 600)
    except ValueError:
        assert not taken
    else:
        assert taken and result.shape == array.shape
