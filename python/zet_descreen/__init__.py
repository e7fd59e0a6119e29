"""Descreening of scanned print: removes the halftone screen of the press
from 8-bit grey and 24-bit RGB scans and keeps real edges, text and flat
areas as they are.

Arrays (NumPy, uint8, shape (H, W) grey or (H, W, 3) RGB):

    clean = zet_descreen.descreen(scan, dpi=600)

The second method measures the screen and removes it, keeping text, and
the analysis it uses reports the screen of an image:

    clean = zet_descreen.descreen(scan, dpi=600, method="adaptive")
    print(zet_descreen.analyze(scan, dpi=600))  # "150 lpi (period 4.00 px ..."

Strips of rows, for images that arrive in parts or do not fit in memory:

    engine = zet_descreen.Descreener(width, dpi=600, channels=3)
    for strip in strips:
        write(engine.feed(strip))
    write(engine.finish())

Files (TIFF with any number of pages, PNG, JPEG; resolution, ICC profile,
pages and TIFF compression kept; streamed, and written atomically, byte for
byte as the descreen tool writes them):

    zet_descreen.descreen_file("scan.tif", "clean.tif")

A page whose header claims more than max_megapixels million pixels (default
2000) is refused before its pixels are read:

    zet_descreen.descreen_file("scan.tif", "clean.tif", max_megapixels=500)

Pillow images: zet_descreen.descreen_image(image) keeps info["dpi"] and
info["icc_profile"].

Many files, on one machine or a Dask cluster:

    python3 -m zet_descreen.batch scans/ --out-dir clean/ [--scheduler tcp://host:8786]

method="spec" is the built-in filter, byte for byte what the plug-in's
Descreen command and the descreen tool give; method="adaptive" (with an
optional lpi=N ruling) is byte for byte descreen --method adaptive. METHODS
lists the methods of this build. The interpreter lock is released while an image is filtered, so
Python threads descreen in parallel. Bad arguments raise ValueError, file
problems ImageFileError (an OSError), exhausted memory MemoryError.

The engine's diagnostics for developers (its debug console) are discarded
from the import on, unless the environment variable OSTREVIK_DEBUG_CONSOLE
names a file (or is empty, discarding them). To see them:

    zet_descreen.send_debug_console_to("engine.log")  # or None: standard error
"""

import os as _os
import warnings as _warnings

from ._native import METHODS, DescreenedFile, Descreener, ImageFileError, ScreenAnalysis, analyze, descreen
from ._native import DEFAULT_MAX_MEGAPIXELS as _DEFAULT_MAX_MEGAPIXELS
from ._native import descreen_file as _descreen_file
from ._native import send_debug_console_to as _send_debug_console_to
from .images import descreen_image

__all__ = ["METHODS", "DescreenedFile", "Descreener", "ImageFileError", "ScreenAnalysis", "analyze", "descreen",
           "descreen_file", "descreen_image", "send_debug_console_to"]


def descreen_file(src, dst, *, dpi=None, method="spec", lpi=None, threads=0, max_megapixels=_DEFAULT_MAX_MEGAPIXELS):
    """Descreens the scan file src into dst; returns a DescreenedFile.

    TIFF (any number of pages), PNG and JPEG; dst's extension (.tif, .tiff,
    .png, .jpg, .jpeg) picks the format. Every page, the resolution, the
    ICC profile and a TIFF's compression are kept, the bytes those of the
    descreen tool; pages stream through the filter, so memory does not grow
    with their height. The output is written to a temporary file beside
    dst and renamed, so dst is either untouched or whole. method, lpi and
    threads are those of descreen(). dpi replaces the
    file's resolution (a file without one counts as 300 dpi). Conversions
    that lose information (alpha dropped, 16-bit samples reduced, no
    resolution) are issued as UserWarning and listed in the result. A page
    whose header claims more than max_megapixels million pixels is refused
    before memory is taken for it.

    Raises ImageFileError, an OSError with filename, when a file cannot be read, decoded or
    written or is too large, ValueError for a bad argument, MemoryError.
    """
    src, dst = _os.fsdecode(src), _os.fsdecode(dst)
    result = _descreen_file(src, dst, dpi=dpi, method=method, lpi=lpi, threads=threads,
                            max_megapixels=max_megapixels)
    for warning in result.warnings:
        _warnings.warn("%s: %s" % (src, warning), UserWarning, stacklevel=2)
    return result


def send_debug_console_to(path):
    """Shows the engine's diagnostics for developers (its debug console),
    which the package discards unless OSTREVIK_DEBUG_CONSOLE names a place:
    appended to the file at path (str or path-like) from now on, or on
    standard error when path is None; an empty path discards them again.
    Processes started later inherit the choice."""
    _send_debug_console_to(None if path is None else _os.fsdecode(path))
