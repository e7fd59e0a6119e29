"""The quality harness: its metrics on fixtures of known value, its page
generator's promises, and one run of the whole harness on a tiny page.

Run with: /usr/bin/python3 -m pytest tests/quality (after the release build).
"""

import filecmp
import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HARNESS = os.path.join(REPOSITORY, "bench", "quality")
sys.path.insert(0, HARNESS)
import analysis_accuracy  # noqa: E402
import generate_pages  # noqa: E402
import metrics  # noqa: E402
import screening  # noqa: E402

DESCREEN = os.path.join(os.environ.get("DESCREEN_BUILD", os.path.join(REPOSITORY, "build", "release")),
                        "ImageEngine", "Host", "descreen")
TINY_PAGE = "gray-300dpi-85lpi"
TINY_SCALE = 0.4


def measured(output, truth, regions):
    return metrics.measure(output, metrics.TruthStatistics(truth), metrics.class_masks(regions, truth.shape[:2]))


def fixture_truth():
    """A 40 x 60 grey page: a noisy photo square at the top, dark type-like
    bars below."""
    rng = np.random.default_rng(7)
    truth = np.full((60, 40, 1), 200.0)
    truth[0:20, 0:20, 0] = rng.integers(60, 190, (20, 20))
    truth[30:50, 5:35:4, 0] = 20.0
    return truth


REGIONS = {"photo": [[0, 0, 20, 20]], "tint": [[20, 0, 40, 20]], "text": [[0, 30, 40, 50]],
           "solid": [[20, 0, 40, 10], [20, 0, 40, 10], [0, 50, 40, 60]]}


def decibels(mse):
    return 10 * math.log10(255.0 ** 2 / mse)


@pytest.mark.parametrize("name, change, expected", [
    ("offset 5 in the photo", lambda o: o[0:20, 0:20].__iadd__(5), {"photo": decibels(25), "tint": math.inf}),
    ("half the tint off by 2", lambda o: o[0:10, 20:40].__isub__(2), {"tint": decibels(2), "photo": math.inf}),
    # A rectangle listed twice counts once: 200 of the solid's 600 pixels
    # are off by 4.
    ("duplicated solid rectangle", lambda o: o[0:10, 20:40].__iadd__(4),
     {"solid": decibels(16 * 200 / 600), "tint": decibels(8)}),
])
def test_psnr_per_class_has_the_known_value(name, change, expected):
    truth = fixture_truth()
    output = truth.copy()
    change(output)
    figures = measured(output, truth, REGIONS)
    for region_class, value in expected.items():
        assert figures[region_class]["psnr"] == pytest.approx(value, abs=1e-9), (name, region_class)


def test_ssim_is_the_usual_gaussian_ssim():
    from skimage.metrics import structural_similarity
    rng = np.random.default_rng(3)
    truth = rng.integers(0, 256, (48, 64, 3)).astype(np.float64)
    output = np.clip(truth + rng.normal(0, 25, truth.shape), 0, 255)
    ours = metrics.ssim_map(output, metrics.TruthStatistics(truth))
    reference = structural_similarity(truth, output, channel_axis=2, data_range=255, gaussian_weights=True,
                                      sigma=1.5, use_sample_covariance=False)
    # The reference leaves out a border of half its 11-pixel window.
    assert ours[5:-5, 5:-5].mean() == pytest.approx(reference, abs=1e-9)
    assert measured(truth, truth, {"photo": [[0, 0, 64, 48]]})["photo"]["ssim"] == pytest.approx(1.0)


@pytest.mark.parametrize("contrast, expected", [(1.0, 1.0), (0.5, 0.5), (0.0, 0.0)])
def test_text_sharpness_is_the_ratio_of_gradient_contrast(contrast, expected):
    truth = fixture_truth()
    output = 200.0 + contrast * (truth - 200.0)
    assert measured(output, truth, REGIONS)["text"]["sharpness"] == pytest.approx(expected, abs=1e-12)


def test_blur_lowers_text_sharpness_well_below_the_target():
    from scipy import ndimage
    truth = fixture_truth()
    blurred = ndimage.gaussian_filter(truth, sigma=(1, 1, 0))
    assert measured(blurred, truth, REGIONS)["text"]["sharpness"] < 0.8


@pytest.fixture(scope="module")
def tiny_pages(tmp_path_factory):
    """The tiny page generated twice, in two folders."""
    folders = [tmp_path_factory.mktemp("pages%d" % n) for n in range(2)]
    for folder in folders:
        generate_pages.generate(str(folder), [TINY_PAGE], TINY_SCALE, jobs=1, samples="", log=lambda _: None)
    return folders


def test_generator_is_deterministic(tiny_pages):
    first, second = tiny_pages
    names = [TINY_PAGE + suffix for suffix in (".png", ".truth.png", ".json")]
    match, mismatch, errors = filecmp.cmpfiles(first, second, names, shallow=False)
    assert (mismatch, errors) == ([], [])


def test_generated_scan_shows_the_screen_only_where_the_page_is_screened(tiny_pages):
    folder = str(tiny_pages[0])
    with open(os.path.join(folder, TINY_PAGE + ".json")) as handle:
        description = json.load(handle)
    scan = np.asarray(Image.open(os.path.join(folder, TINY_PAGE + ".png")), dtype=np.float64)
    truth = np.asarray(Image.open(os.path.join(folder, TINY_PAGE + ".truth.png")), dtype=np.float64)
    assert Image.open(os.path.join(folder, TINY_PAGE + ".png")).info["dpi"][0] == pytest.approx(300, abs=0.01)
    assert set(description["regions"]) == set(metrics.CLASSES)
    figures = measured(scan[..., None], truth[..., None], description["regions"])
    # Solid ink differs from the truth by the sensor noise alone; screened
    # areas by the screen.
    for region_class in ("text", "rule", "solid"):
        assert figures[region_class]["psnr"] > 38, region_class
    for region_class in ("photo", "tint", "ramp", "tinttext"):
        assert figures[region_class]["psnr"] < 25, region_class
    # A scanner that responds linearly keeps the mean of the screened areas
    # (over many screen cells; a small patch holds whole cells only roughly).
    screened = metrics.class_masks(description["regions"], truth.shape)
    screened = screened["photo"] | screened["tint"] | screened["ramp"]
    assert scan[screened].mean() == pytest.approx(truth[screened].mean(), abs=0.5)


def dot_extent(inked):
    """The inked cells' spread across the columns and across the rows."""
    rows, columns = np.nonzero(inked)
    return columns.std(), rows.std()


@pytest.mark.parametrize("shape", screening.SHAPES)
def test_every_dot_shape_prints_its_coverage(shape):
    tile = screening.threshold_tile(64, shape)
    for coverage in (0.1, 0.3, 0.5, 0.8):
        assert (tile < coverage).mean() == pytest.approx(coverage, abs=1.0 / 64 ** 2), coverage
    across, down = dot_extent(tile < 0.2)
    if shape == "ellipse":
        assert across > 1.2 * down
    else:
        assert across == pytest.approx(down, rel=0.02)


def test_dot_shapes_differ_where_the_dots_meet():
    tiles = {shape: screening.threshold_tile(64, shape) < 0.7 for shape in screening.SHAPES}
    assert not np.array_equal(tiles["round"], tiles["circle"])
    assert not np.array_equal(tiles["round"], tiles["ellipse"])


@pytest.mark.parametrize("name, variant", [
    ("color-600dpi-120lpi-ellipse-kmswap", True),
    ("gray-1200dpi-110lpi-circle", True),
    ("gray-600dpi-120lpi-kmswap", False),  # one screen has no colour angles
    ("color-600dpi-120lpi-kmswap-ellipse", False),  # the shape comes first
    ("color-150dpi-200lpi-ellipse", False),  # under 1.5 pixels per cell
    ("color-600dpi-120lpi-square", False),
])
def test_variant_pages_are_named_by_ruling_shape_and_angle_set(name, variant):
    assert generate_pages.is_variant(name) == variant


def test_variant_angle_set_and_shape_reach_the_page_description():
    assert generate_pages.parse_name("color-600dpi-120lpi-ellipse-kmswap") == ("color", 600, 120, "ellipse", "kmswap")
    assert generate_pages.angles_of("color", "kmswap")["K"] == 75.0
    assert generate_pages.angles_of("color", None) == generate_pages.ANGLES["color"]
    assert all(generate_pages.is_variant(name) for name in generate_pages.VARIANTS)


@pytest.mark.parametrize("measured, right", [
    ((15.0, 45.0, 75.0), True),  # yellow, faint, may be missed
    ((0.0, 15.0, 45.0, 75.0), True),
    ((89.2, 15.4, 44.0, 75.0), True),  # angles repeat every 90 degrees
    ((15.0, 45.0), False),  # magenta missed
    ((15.0, 30.0, 45.0, 75.0), False),  # a screen that was not printed
    ((), False),
])
def test_accuracy_angles_are_the_printed_ones(measured, right):
    printed = generate_pages.ANGLES["color"]
    assert analysis_accuracy.angles_right(measured, printed) == right


@pytest.mark.skipif(not os.access(DESCREEN, os.X_OK), reason="no release build of descreen at " + DESCREEN)
def test_adaptive_method_keeps_small_type_at_150_dpi(tmp_path):
    """At 150 dpi the letters of small type leave little paper a period wide
    beside their strokes, so the ground beside a stroke reaches further there.
    This page's type comes out 8.0 dB below its scan; without that reach 11.1
    dB below. Pinned with a tolerance of 1 dB."""
    name = "color-150dpi-100lpi"
    generate_pages.generate(str(tmp_path), [name], 1.0, jobs=1, samples="", log=lambda _: None)
    page = str(tmp_path / name)
    output = str(tmp_path / "adaptive.png")
    subprocess.run([DESCREEN, "-q", "--method", "adaptive", "--dpi", "150", page + ".png", "-o", output],
                   check=True, capture_output=True, text=True)
    with open(page + ".json") as handle:
        regions = json.load(handle)["regions"]
    truth = np.asarray(Image.open(page + ".truth.png"), dtype=np.float64)
    scan = np.asarray(Image.open(page + ".png"), dtype=np.float64)
    descreened = np.asarray(Image.open(output), dtype=np.float64)
    text = measured(descreened, truth, regions)["text"]["psnr"]
    assert text >= measured(scan, truth, regions)["text"]["psnr"] - 9.0


@pytest.mark.skipif(not os.access(DESCREEN, os.X_OK), reason="no release build of descreen at " + DESCREEN)
def test_harness_reports_finite_figures_and_infinity_for_the_truth(tmp_path):
    import methods
    ours = ["standard"] + ["adaptive"] * methods.descreen_methods(DESCREEN)[1]
    command = [sys.executable, os.path.join(HARNESS, "quality.py"), "--descreen", DESCREEN, "--out", str(tmp_path),
               "--page", TINY_PAGE, "--scale", str(TINY_SCALE), "--samples", "", "--jobs", "2",
               "--methods", ",".join(["scan", "blur1", "truth"] + ours), "--no-install", "--no-plot"]
    subprocess.run(command, check=True, capture_output=True, text=True)
    with open(tmp_path / "quality.json") as handle:
        results = json.load(handle)["results"]
    assert [r["page"]["name"] for r in results] == [TINY_PAGE]
    figures = results[0]["figures"]
    assert set(figures) == {"scan", "blur1", "truth"} | set(ours)
    for region_class, values in figures["truth"].items():
        assert values["psnr"] == "inf" and values["ssim"] == pytest.approx(1.0), region_class
    for method in ["scan", "blur1"] + ours:
        for region_class in metrics.CLASSES:
            psnr = figures[method][region_class]["psnr"]
            assert isinstance(psnr, float) and 5 < psnr < 60, (method, region_class)
        assert 0 < figures[method]["text"]["sharpness"] < 2, method
    # The standard filter removes part of the screen; the blur part of the type.
    assert figures["standard"]["photo"]["psnr"] > figures["scan"]["photo"]["psnr"]
    assert figures["blur1"]["text"]["sharpness"] < figures["scan"]["text"]["sharpness"]
    table = (tmp_path / "quality.md").read_text()
    assert "| %s | photo |" % TINY_PAGE in table and "∞" in table
    for method in ours:
        assert "## Targets: %s" % method in table
