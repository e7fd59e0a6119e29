"""OCRmyPDF plug-in: removes the printing screen of scanned pages.

    ocrmypdf --plugin zet_descreen.ocrmypdf --descreen in.pdf out.pdf

With --descreen the image Tesseract reads is descreened; with
--descreen-output as well, the page image kept in the output PDF is replaced
by its descreened version. Without --descreen the plug-in changes nothing.

The filter works on 8-bit grey and RGB pixels. OCRmyPDF's page rasters are
those already, or bilevel for a page of 1-bit images, or palette images: a
bilevel page is filtered as 8-bit grey and a palette or other colour page as
RGB, and it stays in that mode after filtering. Rasters of more than 8 bits
per sample are left as they are.
"""

import logging
import os
from argparse import ArgumentTypeError
from pathlib import Path

import numpy as np
from PIL import Image

import zet_descreen
from ocrmypdf import hookimpl
from ocrmypdf.exceptions import BadArgsError

log = logging.getLogger(__name__)

DEFAULT_METHOD = "spec"

# The mode each 8-bit raster mode is filtered in: bilevel and grey as grey,
# palette and colour as RGB. OCRmyPDF's own rasters are 1, L, P or RGB; alpha
# and CMYK come only from other rasterizing plug-ins (alpha is dropped, CMYK
# converted by Pillow's plain formula).
WORKING_MODE = {
    "1": "L",
    "L": "L",
    "LA": "L",
    "P": "RGB",
    "PA": "RGB",
    "RGB": "RGB",
    "RGBA": "RGB",
    "CMYK": "RGB",
}


def _positive_dpi(text):
    try:
        value = int(text)
    except ValueError:
        raise ArgumentTypeError(f"not a whole number of dots per inch: {text!r}") from None
    if value < 1:
        raise ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


@hookimpl
def add_options(parser):
    group = parser.add_argument_group(
        "Descreening", "Remove the printing screen (the dots of printed tints and pictures) from scanned pages"
    )
    group.add_argument(
        "--descreen",
        action="store_true",
        help="Descreen the page image before OCR (the output's page images are kept). For text on tints, "
        "add --tesseract-thresholding sauvola: a smooth tint under a global threshold turns black.",
    )
    group.add_argument(
        "--descreen-output",
        action="store_true",
        help="With --descreen: also replace the page image in the output PDF by its descreened version. "
        "The page is then rebuilt from its raster, as with --force-ocr, so vector content and fonts "
        "of the input page become part of the image. Use --pdfa-image-compression lossless "
        "(or --output-type pdf) to keep the image lossless.",
    )
    # The package's methods of this build, by the names descreen() takes: a
    # method the package gains joins the choices and is passed through.
    group.add_argument(
        "--descreen-method",
        choices=zet_descreen.METHODS,
        default=None,
        help=f"Descreening method (default: {DEFAULT_METHOD}, the built-in filter; adaptive measures the "
        "screen and removes it, keeping text).",
    )
    group.add_argument(
        "--descreen-dpi",
        type=_positive_dpi,
        default=None,
        metavar="DPI",
        help="Resolution the filter assumes (default: the page image's own resolution).",
    )


@hookimpl
def check_options(options):
    if not options.descreen:
        given = [
            name
            for name, value in (
                ("--descreen-output", options.descreen_output),
                ("--descreen-method", options.descreen_method),
                ("--descreen-dpi", options.descreen_dpi),
            )
            if value
        ]
        if given:
            raise BadArgsError(f"{', '.join(given)} only work together with --descreen")
        return
    if options.descreen_method is None:
        options.descreen_method = DEFAULT_METHOD
    if options.descreen_output:
        if options.redo_ocr:
            raise BadArgsError("--descreen-output rebuilds pages from their image, which --redo-ocr does not allow")
        # OCRmyPDF inserts a page's raster (and calls filter_page_image) only
        # when it does not keep the input page as it was.
        options.lossless_reconstruction = False


def _threads(options):
    """Filter threads per page: the cores shared among OCRmyPDF's page jobs."""
    jobs = options.jobs or os.cpu_count() or 1
    return max(1, (os.cpu_count() or 1) // jobs)


def _resolution(image, page):
    """The dpi the filter assumes for `image`, a raster of `page`."""
    if page.options.descreen_dpi:
        return page.options.descreen_dpi
    dpi = image.info.get("dpi")
    if dpi:
        return max(1, round(max(dpi)))
    # A raster without a resolution (after some preprocessing): the page's.
    return max(1, round(max(page.pageinfo.dpi.x or 0, page.pageinfo.dpi.y or 0, 1)))


def _to_working_mode(image):
    """`image` in the mode the filter takes, or None where there is none."""
    working = WORKING_MODE.get(image.mode)
    if working is None:
        return None
    return image if image.mode == working else image.convert(working)


def descreened(image, page):
    """`image` (a page raster) descreened as the options say: 8-bit grey or
    RGB of the same size, with the same resolution and colour profile; None
    for a raster the filter cannot take (more than 8 bits per sample)."""
    working = _to_working_mode(image)
    if working is None:
        log.warning("page %d: %s raster left as it is (not descreened)", page.pageno + 1, image.mode)
        return None
    if image.mode != working.mode:
        log.info("page %d: %s raster descreened as %s", page.pageno + 1, image.mode, working.mode)
    dpi = _resolution(image, page)
    method = page.options.descreen_method
    pixels = np.ascontiguousarray(np.asarray(working))
    result = Image.fromarray(zet_descreen.descreen(pixels, dpi, method=method, threads=_threads(page.options)), working.mode)
    for key in ("dpi", "icc_profile"):
        if key in image.info:
            result.info[key] = image.info[key]
    log.debug("page %d: descreened at %d dpi, method %s", page.pageno + 1, dpi, method)
    return result


@hookimpl
def filter_ocr_image(page, image):
    if not page.options.descreen:
        return None
    return descreened(image, page)


@hookimpl
def filter_page_image(page, image_filename):
    options = page.options
    if not (options.descreen and options.descreen_output):
        return None
    source = Path(image_filename)
    with Image.open(source) as image:
        image.load()
        is_jpeg = image.format == "JPEG"
        result = descreened(image, page)
    if result is None:
        return None
    # A page whose images were all JPEG comes as JPEG and stays JPEG; every
    # other page stays lossless PNG.
    target = source.with_name(f"{source.stem}_descreened{'.jpg' if is_jpeg else '.png'}")
    save = {key: result.info[key] for key in ("icc_profile",) if key in result.info}
    if "dpi" in result.info:
        save["dpi"] = tuple(round(value) for value in result.info["dpi"])
    if is_jpeg:
        save["quality"] = 95
    result.save(target, **save)
    return target
