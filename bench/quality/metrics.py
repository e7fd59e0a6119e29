#!/usr/bin/python3
"""Image quality of a descreened page against its truth, per region class.

For each class of regions (photo, tint, ramp, text, rule, solid, tinttext),
over the union of its rectangles:

  psnr       10 log10(255^2 / MSE), the squared error averaged over the pixels
             and channels of the class (infinite when they are equal);
  ssim       the mean structural similarity (Gaussian window, sigma 1.5,
             the usual constants for 8-bit data), averaged over channels;
  sharpness  (text only) the RMS gradient magnitude of the output's luminance
             over the class divided by that of the truth: 1 keeps the type's
             edges as steep as in the truth, 0.5 halves their contrast, blur
             lowers it, halos and noise raise it. Gradients are central
             differences.

Usage: metrics.py TRUTH OUTPUT REGIONS.json [--json]
"""

import argparse
import json
import math
import sys

import numpy as np
from PIL import Image
from scipy import ndimage

CLASSES = ("photo", "tint", "ramp", "text", "rule", "solid", "tinttext")
SHARPNESS_CLASSES = ("text",)
SSIM_SIGMA = 1.5
SSIM_TRUNCATE = 3.5
C1 = (0.01 * 255) ** 2
C2 = (0.03 * 255) ** 2
LUMA = np.array([0.299, 0.587, 0.114])


def load(path, channels):
    """An 8-bit image as float64 rows x columns x channels, in the given
    number of channels (a peer may write grey pages as RGB)."""
    image = Image.open(path)
    image = image.convert("L" if channels == 1 else "RGB")
    array = np.asarray(image, dtype=np.float64)
    return array[..., None] if array.ndim == 2 else array


def class_masks(regions, shape):
    """{class: boolean mask} of the union of each class's rectangles."""
    masks = {}
    for name, rects in regions.items():
        mask = np.zeros(shape, bool)
        for x0, y0, x1, y1 in rects:
            mask[y0:y1, x0:x1] = True
        if mask.any():
            masks[name] = mask
    return masks


def psnr(output, truth, mask):
    error = (output[mask] - truth[mask]) ** 2
    mse = float(error.mean())
    return math.inf if mse == 0 else 10.0 * math.log10(255.0 ** 2 / mse)


def local_mean(image):
    return ndimage.gaussian_filter(image, SSIM_SIGMA, truncate=SSIM_TRUNCATE, mode="reflect")


class TruthStatistics:
    """The truth's local means and variances, shared by every output of a page."""

    def __init__(self, truth):
        self.image = truth
        self.mean = [local_mean(truth[..., c]) for c in range(truth.shape[2])]
        self.variance = [local_mean(truth[..., c] ** 2) - self.mean[c] ** 2 for c in range(truth.shape[2])]
        self.gradient = gradient_magnitude(luminance(truth))


def ssim_map(output, statistics):
    """Structural similarity per pixel, averaged over the channels."""
    total = np.zeros(output.shape[:2])
    for c in range(output.shape[2]):
        x = output[..., c]
        mean_x = local_mean(x)
        variance_x = local_mean(x * x) - mean_x ** 2
        covariance = local_mean(x * statistics.image[..., c]) - mean_x * statistics.mean[c]
        mean_y, variance_y = statistics.mean[c], statistics.variance[c]
        total += ((2 * mean_x * mean_y + C1) * (2 * covariance + C2)) / \
                 ((mean_x ** 2 + mean_y ** 2 + C1) * (variance_x + variance_y + C2))
    return total / output.shape[2]


def luminance(image):
    return image[..., 0] if image.shape[2] == 1 else image @ LUMA


def gradient_magnitude(plane):
    dy, dx = np.gradient(plane)
    return np.hypot(dx, dy)


def sharpness(output, statistics, mask):
    reference = math.sqrt(float((statistics.gradient[mask] ** 2).mean()))
    measured = math.sqrt(float((gradient_magnitude(luminance(output))[mask] ** 2).mean()))
    return math.nan if reference == 0 else measured / reference


def measure(output, statistics, masks):
    """{class: {"psnr", "ssim"[, "sharpness"]}} of one output."""
    if output.shape != statistics.image.shape:
        raise ValueError("output is %s, truth %s" % (output.shape, statistics.image.shape))
    similarity = ssim_map(output, statistics)
    figures = {}
    for name in CLASSES:
        if name not in masks:
            continue
        mask = masks[name]
        figures[name] = {"psnr": psnr(output, statistics.image, mask), "ssim": float(similarity[mask].mean())}
        if name in SHARPNESS_CLASSES:
            figures[name]["sharpness"] = sharpness(output, statistics, mask)
    return figures


def measure_files(truth_path, output_path, regions):
    truth = load(truth_path, 3 if Image.open(truth_path).mode not in ("L", "I;16", "1") else 1)
    output = load(output_path, truth.shape[2])
    return measure(output, TruthStatistics(truth), class_masks(regions, truth.shape[:2]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("truth")
    parser.add_argument("output")
    parser.add_argument("regions", help="the page's JSON (its 'regions') or a JSON of regions alone")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    arguments = parser.parse_args()
    with open(arguments.regions) as handle:
        description = json.load(handle)
    figures = measure_files(arguments.truth, arguments.output, description.get("regions", description))
    if arguments.json:
        json.dump(figures, sys.stdout, indent=1)
        print()
        return
    print("| class | PSNR dB | SSIM | sharpness |\n|---|---:|---:|---:|")
    for name, values in figures.items():
        print("| %s | %.2f | %.4f | %s |" % (name, values["psnr"], values["ssim"],
                                            "%.3f" % values["sharpness"] if "sharpness" in values else ""))


if __name__ == "__main__":
    main()
