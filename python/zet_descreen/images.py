"""Pillow images through the descreen filter."""

import warnings

import numpy

from ._native import descreen

DEFAULT_DPI = 300
_MODES = ("L", "RGB")


def _resolution_of(image):
    dpi = image.info.get("dpi")
    if not dpi:
        return None
    value = dpi[0] if isinstance(dpi, (tuple, list)) else dpi
    try:
        rounded = int(round(float(value)))
    except (TypeError, ValueError, OverflowError):
        return None
    return rounded if rounded > 0 else None


def descreen_image(image, dpi=None, *, method="spec", lpi=None, threads=0):
    """Descreens a Pillow image of mode "L" (grey) or "RGB"; returns a new one.

    The resolution comes from dpi, else from image.info["dpi"] (rounded to
    whole dots per inch), else 300 dpi with a UserWarning. The result keeps
    info["dpi"] and info["icc_profile"] of the image. Other modes raise
    ValueError: convert them first (image.convert("RGB")). method, lpi and
    threads are those of descreen().
    """
    from PIL import Image

    if not isinstance(image, Image.Image):
        raise TypeError("descreen_image takes a PIL.Image.Image, not %s" % type(image).__name__)
    if image.mode not in _MODES:
        raise ValueError("descreen_image takes mode 'L' or 'RGB' images, not %r; convert it first" % image.mode)
    if dpi is None:
        dpi = _resolution_of(image)
        if dpi is None:
            warnings.warn("the image gives no resolution; %d dpi assumed" % DEFAULT_DPI, UserWarning, stacklevel=2)
            dpi = DEFAULT_DPI
    result = Image.fromarray(descreen(numpy.asarray(image), dpi, method=method, lpi=lpi, threads=threads), image.mode)
    for key in ("dpi", "icc_profile"):
        if key in image.info:
            result.info[key] = image.info[key]
    return result
