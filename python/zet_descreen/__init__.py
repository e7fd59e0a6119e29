"""Descreening of scanned print: removes the halftone screen of the press
from 8-bit grey and 24-bit RGB scans and keeps real edges, text and flat
areas as they are.

Arrays (NumPy, uint8, shape (H, W) grey or (H, W, 3) RGB):

    clean = zet_descreen.descreen(scan, dpi=600)

Strips of rows, for images that arrive in parts or do not fit in memory:

    engine = zet_descreen.Descreener(width, dpi=600, channels=3)
    for strip in strips:
        write(engine.feed(strip))
    write(engine.finish())

Files (TIFF with any number of pages, PNG, JPEG; resolution, ICC profile
and pages kept; the output is written atomically):

    zet_descreen.descreen_file("scan.tif", "clean.tif")

Pillow images: zet_descreen.descreen_image(image) keeps info["dpi"] and
info["icc_profile"].

Many files, on one machine or a Dask cluster:

    python3 -m zet_descreen.batch scans/ --out-dir clean/ [--scheduler tcp://host:8786]

method="spec" is the built-in filter, byte for byte what the plug-in's
Descreen command and the descreen tool give. METHODS lists the methods of
this build. The interpreter lock is released while an image is filtered, so
Python threads descreen in parallel. Bad arguments raise ValueError, file
problems ImageFileError (an OSError), exhausted memory MemoryError.
"""

import os as _os
import warnings as _warnings

from ._native import METHODS, DescreenedFile, Descreener, ImageFileError, descreen
from ._native import descreen_file as _descreen_file
from .images import descreen_image

__all__ = ["METHODS", "DescreenedFile", "Descreener", "ImageFileError", "descreen", "descreen_file", "descreen_image"]


def descreen_file(src, dst, *, dpi=None, method="spec", threads=0):
    """Descreens the scan file src into dst; returns a DescreenedFile.

    TIFF (any number of pages), PNG and JPEG; dst's extension (.tif, .tiff,
    .png, .jpg, .jpeg) picks the format. Every page, the resolution and the
    ICC profile are kept; the output is written to a temporary file beside
    dst and renamed, so dst is either untouched or whole. dpi replaces the
    file's resolution (a file without one counts as 300 dpi). Conversions
    that lose information (alpha dropped, 16-bit samples reduced, no
    resolution) are issued as UserWarning and listed in the result.

    Raises ImageFileError, an OSError with filename, when a file cannot be read, decoded or
    written, ValueError for a bad argument, MemoryError.
    """
    src, dst = _os.fsdecode(src), _os.fsdecode(dst)
    result = _descreen_file(src, dst, dpi=dpi, method=method, threads=threads)
    for warning in result.warnings:
        _warnings.warn("%s: %s" % (src, warning), UserWarning, stacklevel=2)
    return result
