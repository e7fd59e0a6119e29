"""Printed-and-scanned test pages with known text, for OCR measurements.

A page is laid out as lines of body text from a fixed word list, printed on a
2400 dpi plate through a clustered-dot screen (round dots at 45 degrees) and
"scanned" by averaging the plate over each scanner pixel, blurring it slightly
as a scanner's optics do and adding a little sensor noise.

Two kinds of page:
  * "solid": black text on white paper; nothing on it goes through the screen.
  * "tint": text printed through the screen on tints, as newspapers and
    magazines print sidebars and grey type: black text on 15 to 35 percent
    tints, and 70 to 85 percent grey text on white or a light tint.

Everything is deterministic for a given seed.
"""

import random
from dataclasses import dataclass

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy.ndimage import gaussian_filter

PLATE_DPI = 2400
SCAN_DPIS = (200, 300, 600)  # each divides the plate resolution
PAPER = 242.0  # reflectance of the paper and of solid ink, 8-bit scale
INK = 18.0
SCREEN_ANGLE_DEGREES = 45.0

FONTS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
)
BODY_SIZES_PT = (6, 7, 8, 9, 10, 12)

# Our own list of plain English words; the pages are sentences drawn from it.
WORDS = """
about above across after again against almost along already also always among
animal answer apple around autumn basket beach before began behind below
better between bicycle black board boat bottom bread bridge bright brother
brown build built busy candle carry castle cause centre certain change city
clean clear close cloud coast cold colour common copper corner country course
cover cross dance dark daughter deep desert different dinner doctor door
double dream during early earth east eight engine enough evening every
example family farmer father field figure finger finish flower follow forest
forward found fresh friend front garden gather gentle glass golden green
ground group half happen harbour heavy hidden history holiday horse hundred
island journey kitchen known ladder language large later laugh leather letter
light listen little market matter measure meeting middle minute mirror morning
mother mountain music narrow nature never night north number ocean office
orange order paper parent people picture pocket power press print question
quick quiet rabbit radio rather reason record river road rocket round salt
saddle school season second shadow silver simple single sister small smooth
snow south spring square station stone story street strong summer supper
table teacher thousand through ticket timber today together tomorrow tower
travel under until valley village violet voice wagon water weather west
whistle window winter wooden world yellow young
""".split()


@dataclass
class TextBlock:
    """Lines of one size and font, printed with one text and background tint."""

    size_pt: int
    font: str
    lines: list
    text_tint: float  # ink coverage, 1.0 is solid
    background_tint: float


@dataclass
class PageLayout:
    width_in: float
    height_in: float
    blocks: list

    def text(self):
        """The page's known text, one line per printed line."""
        return "\n".join(line for block in self.blocks for line in block.lines)


# (text tint, background tint) of the blocks of a tint page, in turn.
TINT_STYLES = ((1.0, 0.25), (0.8, 0.0), (1.0, 0.35), (0.85, 0.15), (1.0, 0.15), (0.7, 0.0))


def sentence_lines(rng, font, width_px, count):
    """`count` lines of random words from WORDS that fit in `width_px`."""
    lines = []
    while len(lines) < count:
        words = [rng.choice(WORDS)]
        while True:
            candidate = words + [rng.choice(WORDS)]
            if font.getlength(" ".join(candidate)) > width_px:
                break
            words = candidate
        lines.append(" ".join(words))
    return lines


MARGIN_IN = 0.25  # around the page's text
PADDING_IN = 0.04  # inside each block, around its lines
GAP_IN = 0.08  # between blocks


def plate_px(inches):
    return round(inches * PLATE_DPI)


def plate_font(path, size_pt):
    return ImageFont.truetype(path, round(size_pt / 72.0 * PLATE_DPI))


def line_height_px(size_pt):
    return round(size_pt * 1.3 / 72.0 * PLATE_DPI)


def block_boxes(width_in, height_in, count):
    """(left, top, width, height) on the plate of `count` blocks, top down."""
    pitch = (plate_px(height_in) - 2 * plate_px(MARGIN_IN) + plate_px(GAP_IN)) // count
    width = plate_px(width_in) - 2 * plate_px(MARGIN_IN)
    return [(plate_px(MARGIN_IN), plate_px(MARGIN_IN) + index * pitch, width, pitch - plate_px(GAP_IN)) for index in range(count)]


def layout_page(kind, seed, width_in=4.0, height_in=5.0, sizes_pt=BODY_SIZES_PT):
    """One text block for each size in `sizes_pt`, fonts and tints in turn,
    filled with lines of words from WORDS."""
    rng = random.Random(seed)
    padding = plate_px(PADDING_IN)
    blocks = []
    for index, (size, (_, _, width, height)) in enumerate(zip(sizes_pt, block_boxes(width_in, height_in, len(sizes_pt)))):
        font_path = FONTS[(seed + index) % len(FONTS)]
        count = max(1, (height - 2 * padding) // line_height_px(size))
        lines = sentence_lines(rng, plate_font(font_path, size), width - 2 * padding, count)
        text_tint, background_tint = (1.0, 0.0) if kind == "solid" else TINT_STYLES[(seed + index) % len(TINT_STYLES)]
        blocks.append(TextBlock(size, font_path, lines, text_tint, background_tint))
    return PageLayout(width_in, height_in, blocks)


def ink_coverage(layout):
    """Float32 ink coverage (0 paper … 1 solid) of the page on the plate."""
    coverage = np.zeros((plate_px(layout.height_in), plate_px(layout.width_in)), np.float32)
    padding = plate_px(PADDING_IN)
    for block, (left, top, width, height) in zip(layout.blocks, block_boxes(layout.width_in, layout.height_in, len(layout.blocks))):
        font = plate_font(block.font, block.size_pt)
        mask = Image.new("L", (width, height), 0)
        draw = ImageDraw.Draw(mask)
        for number, line in enumerate(block.lines):
            draw.text((padding, padding + number * line_height_px(block.size_pt)), line, font=font, fill=255)
        glyphs = np.asarray(mask) >= 128
        region = coverage[top:top + height, left:left + width]
        region[:] = block.background_tint
        region[glyphs] = block.text_tint
    return coverage


def spot_threshold(u, v):
    """Round-dot threshold at screen coordinates u, v (cells of size 1): low at
    the dot centres, so dots grow from there as the coverage rises."""
    spot = (np.cos(2 * np.pi * u) + np.cos(2 * np.pi * v)) / 2
    return (1.0 - spot) / 2.0


def _linear_spot_table(steps=4096):
    """Maps a spot threshold (in `steps` steps) to the share of a cell with a
    lower one, so that the inked area of a tint equals its coverage."""
    cell = (np.arange(512) + 0.5) / 512
    levels = np.sort(spot_threshold(cell[:, None], cell[None, :]).ravel())
    return (np.searchsorted(levels, np.linspace(0.0, 1.0, steps)) / levels.size).astype(np.float32)


LINEAR_SPOT = _linear_spot_table()


def screen_threshold(rows, columns, lpi):
    """Clustered-dot threshold (0 … 1) of the plate pixels at rows × columns."""
    angle = np.deg2rad(SCREEN_ANGLE_DEGREES)
    y = (rows[:, None] + 0.5) / PLATE_DPI
    x = (columns[None, :] + 0.5) / PLATE_DPI
    u = (x * np.cos(angle) + y * np.sin(angle)) * lpi
    v = (-x * np.sin(angle) + y * np.cos(angle)) * lpi
    steps = np.rint(spot_threshold(u, v) * (len(LINEAR_SPOT) - 1)).astype(np.intp)
    return LINEAR_SPOT[steps]


def print_and_scan(coverage, lpi, scan_dpis=SCAN_DPIS, seed=0):
    """Prints `coverage` through a `lpi` screen (None: unscreened, solid areas
    only) and scans the print at each of `scan_dpis`; returns {dpi: uint8}."""
    height, width = coverage.shape
    strip = 960  # plate rows per pass; a multiple of every scan factor
    factors = {dpi: PLATE_DPI // dpi for dpi in scan_dpis}
    sums = {dpi: [] for dpi in scan_dpis}
    columns = np.arange(width)
    for top in range(0, height, strip):
        rows = np.arange(top, min(top + strip, height))
        part = coverage[top:top + len(rows)]
        if lpi is None:
            ink = part >= 0.5
        else:
            ink = part > screen_threshold(rows, columns, lpi)
        for dpi, factor in factors.items():
            usable_rows = len(rows) // factor * factor
            usable_columns = width // factor * factor
            block = ink[:usable_rows, :usable_columns].reshape(usable_rows // factor, factor, usable_columns // factor, factor)
            sums[dpi].append(block.mean(axis=(1, 3), dtype=np.float32))
    scans = {}
    noise = np.random.default_rng(seed)
    for dpi, parts in sums.items():
        ink_fraction = np.concatenate(parts)
        reflectance = PAPER - (PAPER - INK) * ink_fraction
        # The optics spread a point over about a third of a scanner pixel.
        reflectance = gaussian_filter(reflectance, sigma=0.35 * dpi / 300.0, mode="nearest")
        reflectance += noise.normal(0.0, 2.0, reflectance.shape)
        scans[dpi] = np.clip(np.rint(reflectance), 0, 255).astype(np.uint8)
    return scans


def save_scan(pixels, dpi, path):
    """Writes a grey scan as PNG with its resolution."""
    Image.fromarray(pixels, "L").save(path, dpi=(dpi, dpi))
