"""Prints a page's content through its screens and scans it.

The print's colour at each device pixel is the paper times the transmittance
of every ink present there. The scanner integrates each scan pixel's area,
blurs mildly for the optics, adds a faint paper texture and sensor noise and
quantises to 8 bits; it responds linearly to reflectance. The truth is the
same page printed as continuous tone (each screened ink at its mean coverage,
combined as independent inks combine on average) through the same optics,
without texture or noise.
"""

import numpy as np
from scipy import ndimage

from layout import DEVICE_DPI
from screening import ink_presence

PAPER_RGB = (0.935, 0.93, 0.90)
PAPER_GREY = 0.93
# Transmittance of each process ink to the scanner's red, green and blue.
INK_RGB = {"C": (0.18, 0.62, 0.92), "M": (0.88, 0.20, 0.55), "Y": (0.96, 0.90, 0.15), "K": (0.07, 0.07, 0.07)}
INK_GREY = {"K": 0.06}
OPTICS_SIGMA_PX = 0.55
NOISE_SIGMA = 1.2
TEXTURE_AMP = 0.004
# Device rows printed at a time: a multiple of every scan's box size.
BAND_ROWS = 480


def scanner_description(colour):
    return {"optics_sigma_px": OPTICS_SIGMA_PX, "noise_sigma": NOISE_SIGMA, "texture_amp": TEXTURE_AMP,
            "paper": list(PAPER_RGB) if colour else PAPER_GREY, "response": "linear in reflectance"}


def print_and_integrate(page, screens, dpis, seed):
    """Box-integrated reflectance of the screened print and of the truth at
    each scan resolution: {dpi: (print, truth)}, float32 rows x columns x channels."""
    paper = np.array(PAPER_RGB if page.colour else (PAPER_GREY,), np.float32)
    transmittance = {ink: np.array(INK_RGB[ink] if page.colour else (INK_GREY[ink],), np.float32)
                     for ink in page.inks}
    channels = paper.size
    boxes = {}
    for dpi in dpis:
        k = DEVICE_DPI // dpi
        assert DEVICE_DPI % dpi == 0 and page.width % k == 0 and page.height % k == 0, (dpi, page.width, page.height)
        shape = (page.height // k, page.width // k, channels)
        boxes[dpi] = (np.zeros(shape, np.float32), np.zeros(shape, np.float32))
    rng = np.random.default_rng(seed)
    for row0 in range(0, page.height, BAND_ROWS):
        rows = min(BAND_ROWS, page.height - row0)
        printed = np.broadcast_to(paper, (rows, page.width, channels)).copy()
        truth = printed.copy()
        for ink in page.inks:
            coverage = page.coverage[ink][row0:row0 + rows]
            solid = page.solid[ink][row0:row0 + rows]
            if not coverage.any() and not solid.any():
                continue
            coverage = coverage.astype(np.float32) / np.float32(65535.0)
            solid = solid.astype(np.float32) / np.float32(255.0)
            screened = ink_presence(coverage, screens[ink].thresholds(row0, rows, page.width), rng)
            present = solid + (1 - solid) * screened
            mean = solid + (1 - solid) * coverage
            absorbed = 1 - transmittance[ink]
            printed *= 1 - present[..., None] * absorbed
            truth *= 1 - mean[..., None] * absorbed
        for dpi, (printed_box, truth_box) in boxes.items():
            k = DEVICE_DPI // dpi
            target = slice(row0 // k, (row0 + rows) // k)
            printed_box[target] = box_mean(printed, k)
            truth_box[target] = box_mean(truth, k)
    return boxes


def box_mean(image, k):
    rows, columns, channels = image.shape
    return image.reshape(rows // k, k, columns // k, k, channels).mean(axis=(1, 3), dtype=np.float32)


def optics(reflectance):
    return ndimage.gaussian_filter(reflectance, sigma=(OPTICS_SIGMA_PX, OPTICS_SIGMA_PX, 0), mode="nearest")


def scan(printed, dpi, seed):
    """The 8-bit scan of box-integrated print reflectance."""
    rng = np.random.default_rng(seed)
    rows, columns, channels = printed.shape
    # Paper fibres: a smooth multiplicative field of about 0.005 inch grain.
    texture = ndimage.gaussian_filter(rng.standard_normal((rows, columns)), sigma=max(1.0, 0.005 * dpi))
    texture *= TEXTURE_AMP / max(texture.std(), 1e-12)
    signal = optics(printed) * (1 + texture[..., None]).astype(np.float32) * 255.0
    signal += rng.standard_normal(signal.shape).astype(np.float32) * NOISE_SIGMA
    return quantise(signal)


def truth(continuous):
    return quantise(optics(continuous) * 255.0)


def quantise(values):
    image = np.clip(np.round(values), 0, 255).astype(np.uint8)
    return image[..., 0] if image.shape[2] == 1 else image


def regions_in_pixels(regions_in, dpi, width, height):
    """Region rectangles in scan pixels, [x0, y0, x1, y1), inside the image."""
    out = {}
    for name, rects in regions_in.items():
        out[name] = []
        for x0, y0, x1, y1 in rects:
            box = [max(0, int(round(x0 * dpi))), max(0, int(round(y0 * dpi))),
                   min(width, int(round(x1 * dpi))), min(height, int(round(y1 * dpi)))]
            if box[2] > box[0] and box[3] > box[1]:
                out[name].append(box)
    return out
