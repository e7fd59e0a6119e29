"""The OCRmyPDF plug-in, run in Debian's real ocrmypdf with real Tesseract.

One small screened PDF of three generated pages (grey, RGB and bilevel, all
300 dpi, each a single PNG image embedded losslessly by img2pdf) goes through
ocrmypdf with and without the plug-in's options. Page images are compared
with the descreen tool's output of the same pixels, so the plug-in and the
tool must agree byte for byte.

Environment: ZET_DESCREEN_PYTHONPATH (where zet_descreen is importable) and
DESCREEN_TOOL (the descreen program); scripts/test.sh sets both.
"""

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pikepdf
import pytest
from PIL import Image

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench" / "ocr"))
import screened_pages  # noqa: E402

MISSING = [program for program in ("ocrmypdf", "tesseract", "img2pdf", "pdftotext") if shutil.which(program) is None]
pytestmark = pytest.mark.skipif(bool(MISSING), reason=f"needs {', '.join(MISSING)} (Debian ocrmypdf, tesseract-ocr, poppler-utils)")

SCAN_DPI = 300
LPI = 133
# Lossless output: PDF/A with Flate images, no optimisation pass.
LOSSLESS = ["-j", "2", "--output-type", "pdfa", "--pdfa-image-compression", "lossless", "--optimize", "0"]
PLUGIN = ["--plugin", "zet_descreen.ocrmypdf"]


def descreen_tool():
    return Path(os.environ.get("DESCREEN_TOOL", REPO / "build" / "release" / "ImageEngine" / "Host" / "descreen"))


def tool_descreened(pixels, dpi, folder, method="spec"):
    """The descreen program's output of `pixels` (grey or RGB) at `dpi`."""
    source, target = folder / "tool-in.png", folder / "tool-out.png"
    Image.fromarray(pixels).save(source)
    command = [str(descreen_tool()), "-q", "--method", method, "--dpi", str(dpi), str(source), "-o", str(target)]
    subprocess.run(command, check=True, capture_output=True)
    return np.asarray(Image.open(target))


def run_ocrmypdf(arguments, folder, *, expect=0):
    """Runs ocrmypdf with its work folders inside `folder`; returns the run."""
    env = dict(os.environ, TMPDIR=str(folder))
    package = os.environ.get("ZET_DESCREEN_PYTHONPATH")
    if package:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [package, env.get("PYTHONPATH")]))
    run = subprocess.run(["ocrmypdf", *arguments], env=env, capture_output=True, text=True)
    assert run.returncode == expect, f"ocrmypdf {' '.join(arguments)} exited {run.returncode}:\n{run.stderr}"
    return run


def page_images(pdf_path):
    """The decoded pixels of each page's only image."""
    images = []
    with pikepdf.open(pdf_path) as pdf:
        for page in pdf.pages:
            (image,) = page.images.values()
            images.append(np.asarray(pikepdf.PdfImage(image).as_pil_image()))
    return images


def page_text(pdf_path, number):
    return subprocess.run(["pdftotext", "-f", str(number), "-l", str(number), str(pdf_path), "-"], capture_output=True, text=True, check=True).stdout


@pytest.fixture(scope="module")
def screened(tmp_path_factory):
    """The input PDF, its three page images (as Pillow images) and the known
    words of every page."""
    folder = tmp_path_factory.mktemp("screened")
    layout = screened_pages.layout_page("tint", seed=5, width_in=2.6, height_in=2.2, sizes_pt=(8, 10, 12))
    grey = screened_pages.print_and_scan(screened_pages.ink_coverage(layout), LPI, scan_dpis=(SCAN_DPI,))[SCAN_DPI]
    # A warm paper: three channels that differ, so RGB is filtered as RGB.
    rgb = np.clip(grey[..., None] * np.array([1.0, 0.96, 0.88]), 0, 255).astype(np.uint8)
    images = [
        Image.fromarray(grey),
        Image.fromarray(rgb),
        Image.fromarray(grey >= 160),
    ]
    paths = []
    for number, image in enumerate(images, 1):
        path = folder / f"page{number}.png"
        image.save(path, dpi=(SCAN_DPI, SCAN_DPI))
        paths.append(str(path))
    pdf = folder / "screened.pdf"
    subprocess.run(["img2pdf", *paths, "-o", str(pdf)], check=True)
    words = set(layout.text().split())
    return {"pdf": pdf, "images": images, "words": words}


def assert_pdfa_with_text(pdf_path, words):
    with pikepdf.open(pdf_path) as pdf:
        metadata = pdf.open_metadata()
        assert metadata.get("pdfaid:part") == "2" and metadata.get("pdfaid:conformance") == "B"
        pages = len(pdf.pages)
    for number in range(1, pages + 1):
        found = set(page_text(pdf_path, number).split()) & words
        assert len(found) >= 0.5 * len(words), f"page {number}: only {sorted(found)} of {len(words)} words in the text layer"


def as_filtered(image):
    """The pixels the filter gets for a page image: bilevel becomes grey."""
    return np.asarray(image.convert("L") if image.mode == "1" else image)


def test_descreen_output_pages_equal_the_tools_output(screened, tmp_path):
    output = tmp_path / "out.pdf"
    run_ocrmypdf([*PLUGIN, "--descreen", "--descreen-output", *LOSSLESS, str(screened["pdf"]), str(output)], tmp_path)
    assert_pdfa_with_text(output, screened["words"])
    for number, (source, result) in enumerate(zip(screened["images"], page_images(output)), 1):
        expected = tool_descreened(as_filtered(source), SCAN_DPI, tmp_path)
        assert result.shape == expected.shape, f"page {number}"
        assert not np.array_equal(result, as_filtered(source)), f"page {number} was not descreened"
        assert np.array_equal(result, expected), f"page {number}: {np.count_nonzero(result != expected)} samples differ"


def test_the_adaptive_method_gives_the_tools_adaptive_output(screened, tmp_path):
    # One page (the RGB one) is enough: the method only travels to the filter.
    source = screened["images"][1]
    page = tmp_path / "page.png"
    source.save(page, dpi=(SCAN_DPI, SCAN_DPI))
    subprocess.run(["img2pdf", str(page), "-o", str(tmp_path / "in.pdf")], check=True)
    output = tmp_path / "out.pdf"
    run_ocrmypdf([*PLUGIN, "--descreen", "--descreen-output", "--descreen-method", "adaptive", *LOSSLESS,
                  str(tmp_path / "in.pdf"), str(output)], tmp_path)
    (result,) = page_images(output)
    expected = tool_descreened(np.asarray(source), SCAN_DPI, tmp_path, "adaptive")
    assert np.array_equal(result, expected), f"{np.count_nonzero(result != expected)} samples differ"
    assert not np.array_equal(result, tool_descreened(np.asarray(source), SCAN_DPI, tmp_path))


def test_descreen_dpi_is_what_the_filter_assumes(screened, tmp_path):
    output = tmp_path / "out.pdf"
    run_ocrmypdf([*PLUGIN, "--descreen", "--descreen-output", "--descreen-dpi", "600", *LOSSLESS, str(screened["pdf"]), str(output)], tmp_path)
    grey = page_images(output)[0]
    source = np.asarray(screened["images"][0])
    assert np.array_equal(grey, tool_descreened(source, 600, tmp_path))
    assert not np.array_equal(grey, tool_descreened(source, SCAN_DPI, tmp_path))


def test_a_page_of_jpeg_images_stays_jpeg(screened, tmp_path):
    jpeg = tmp_path / "page.jpg"
    screened["images"][0].save(jpeg, quality=90, dpi=(SCAN_DPI, SCAN_DPI))
    source, output = tmp_path / "jpeg.pdf", tmp_path / "out.pdf"
    subprocess.run(["img2pdf", str(jpeg), "-o", str(source)], check=True)
    arguments = ["--descreen", "--descreen-output", "--keep-temporary-files", "-j", "1", "--output-type", "pdf", "--optimize", "0"]
    run_ocrmypdf([*PLUGIN, *arguments, str(source), str(output)], tmp_path)
    with pikepdf.open(output) as pdf:
        (image,) = pdf.pages[0].images.values()
        assert pikepdf.PdfImage(image).filters == ["/DCTDecode"]
        result = np.asarray(pikepdf.PdfImage(image).as_pil_image(), dtype=np.int16)
    # The page image OCRmyPDF gave the plug-in (JPEG), descreened, within
    # what a JPEG at quality 95 changes.
    (work,) = glob.glob(str(tmp_path / "ocrmypdf.io.*"))
    given = np.asarray(Image.open(Path(work) / "000001_visible.jpg"))
    expected = tool_descreened(given, SCAN_DPI, tmp_path).astype(np.int16)
    assert np.abs(result - expected).mean() < 1.0
    assert np.abs(result - given.astype(np.int16)).mean() > 2.0


def test_descreen_alone_filters_what_ocr_reads_and_keeps_the_page_images(screened, tmp_path):
    output = tmp_path / "out.pdf"
    run_ocrmypdf([*PLUGIN, "--descreen", "--keep-temporary-files", *LOSSLESS, str(screened["pdf"]), str(output)], tmp_path)
    assert_pdfa_with_text(output, screened["words"])
    for source, result in zip(screened["images"], page_images(output)):
        assert np.array_equal(result, np.asarray(source))
    # The image each page sent to Tesseract, kept in ocrmypdf's work folder.
    (work,) = glob.glob(str(tmp_path / "ocrmypdf.io.*"))
    for number, source in enumerate(screened["images"], 1):
        ocr_image = np.asarray(Image.open(Path(work) / f"{number:06d}_ocr.png"))
        assert np.array_equal(ocr_image, tool_descreened(as_filtered(source), SCAN_DPI, tmp_path)), f"page {number}"


def test_without_descreen_the_plugin_changes_nothing(screened, tmp_path):
    plain, with_plugin = tmp_path / "plain.pdf", tmp_path / "plugin.pdf"
    run_ocrmypdf([*LOSSLESS, "--sidecar", str(tmp_path / "plain.txt"), str(screened["pdf"]), str(plain)], tmp_path)
    run_ocrmypdf([*PLUGIN, *LOSSLESS, "--sidecar", str(tmp_path / "plugin.txt"), str(screened["pdf"]), str(with_plugin)], tmp_path)
    assert (tmp_path / "plugin.txt").read_text() == (tmp_path / "plain.txt").read_text()
    for source, plain_image, plugin_image in zip(screened["images"], page_images(plain), page_images(with_plugin)):
        assert np.array_equal(plugin_image, np.asarray(source)) and np.array_equal(plain_image, np.asarray(source))


@pytest.mark.parametrize(
    "arguments, status, message",
    [
        (["--descreen-output"], 1, "--descreen-output only work together with --descreen"),
        (["--descreen-dpi", "300", "--descreen-method", "spec"], 1, "--descreen-method, --descreen-dpi only work together with --descreen"),
        (["--descreen", "--descreen-output", "--redo-ocr"], 1, "--redo-ocr"),
        (["--descreen", "--descreen-dpi", "0"], 2, "must be 1 or more"),
        (["--descreen", "--descreen-dpi", "3OO"], 2, "not a whole number"),
        (["--descreen", "--descreen-method", "median"], 2, "invalid choice: 'median'"),
    ],
)
def test_bad_options_are_refused_before_any_page(screened, tmp_path, arguments, status, message):
    output = tmp_path / "out.pdf"
    run = run_ocrmypdf([*PLUGIN, *arguments, str(screened["pdf"]), str(output)], tmp_path, expect=status)
    assert message in run.stderr
    assert not output.exists()
