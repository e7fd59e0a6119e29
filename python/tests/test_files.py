"""descreen_file and descreen_image: the tool's files, kept metadata, atomic
output and errors that name the file."""

import io
import os
import stat
import warnings

import numpy
import pytest
from PIL import Image, ImageCms

import zet_descreen
from conftest import SAMPLE_NAMES, run_tool, screened

ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


@pytest.mark.parametrize("name", SAMPLE_NAMES)
@pytest.mark.parametrize("extension", [".tif", ".png", ".jpg"])
def test_samples_give_the_tools_file_bytes(samples, descreen_tool, tmp_path, name, extension):
    source = samples / (name + (".tif" if extension == ".png" else ".png"))
    run_tool(descreen_tool, source, "-o", tmp_path / ("tool" + extension))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = zet_descreen.descreen_file(source, tmp_path / ("ours" + extension))
    assert not caught and not result.warnings
    assert (tmp_path / ("ours" + extension)).read_bytes() == (tmp_path / ("tool" + extension)).read_bytes()
    width, height = Image.open(source).size
    assert (result.pages, result.pixels) == (1, width * height)
    assert result.format == {".tif": "TIFF", ".png": "PNG", ".jpg": "JPEG"}[extension]


def write_pages(path, pages, dpi, icc=None):
    images = [Image.fromarray(page) for page in pages]
    options = {"dpi": (dpi, dpi)} if dpi else {}
    if icc:
        options["icc_profile"] = icc
    images[0].save(path, save_all=len(images) > 1, append_images=images[1:], **options)


def test_pages_resolution_and_profile_are_kept(tmp_path):
    pages = [screened(40, 50, 3, seed=1), screened(30, 20, 1, seed=2), screened(25, 60, 3, seed=3)]
    source = tmp_path / "book.tif"
    write_pages(source, pages, 600, ICC)
    result = zet_descreen.descreen_file(source, tmp_path / "clean.tif")
    assert (result.pages, result.pixels) == (3, 40 * 50 + 30 * 20 + 25 * 60)
    with Image.open(tmp_path / "clean.tif") as clean:
        assert clean.n_frames == 3
        for index, page in enumerate(pages):
            clean.seek(index)
            assert round(clean.info["dpi"][0]) == 600
            assert clean.info.get("icc_profile") == ICC
            assert numpy.array_equal(numpy.asarray(clean), zet_descreen.descreen(page, 600))


def test_dpi_replaces_the_files_and_a_missing_one_is_300_with_a_warning(tmp_path):
    image = screened(40, 40, 1)
    write_pages(tmp_path / "plain.png", [image], None)
    with pytest.warns(UserWarning, match="300 dpi assumed"):
        result = zet_descreen.descreen_file(tmp_path / "plain.png", tmp_path / "a.png")
    assert any("300 dpi" in warning for warning in result.warnings)
    assert numpy.array_equal(numpy.asarray(Image.open(tmp_path / "a.png")), zet_descreen.descreen(image, 300))
    write_pages(tmp_path / "at200.png", [image], 200)
    zet_descreen.descreen_file(tmp_path / "at200.png", tmp_path / "b.png", dpi=600)
    with Image.open(tmp_path / "b.png") as clean:
        assert round(clean.info["dpi"][0]) == 600
        assert numpy.array_equal(numpy.asarray(clean), zet_descreen.descreen(image, 600))


def corrupt_png(path):
    good = io.BytesIO()
    Image.fromarray(screened(64, 64, 3)).save(good, "PNG")
    path.write_bytes(good.getvalue()[:len(good.getvalue()) // 2])


@pytest.mark.parametrize("case", ["missing", "corrupt", "text", "bad extension", "unwritable folder", "pages"])
def test_file_errors_name_the_file_and_leave_no_output(tmp_path, case):
    good = tmp_path / "good.tif"
    write_pages(good, [screened(20, 20, 1), screened(20, 20, 1)], 600)
    source, target, named = good, tmp_path / "out.png", None
    if case == "missing":
        source = named = tmp_path / "nothing.png"
    elif case == "corrupt":
        source = named = tmp_path / "cut.png"
        corrupt_png(source)
    elif case == "text":
        source = named = tmp_path / "notes.tif"
        source.write_text("not a scan")
    elif case == "bad extension":
        target = named = tmp_path / "out.bmp"
    elif case == "unwritable folder":
        if os.geteuid() == 0:
            target = named = tmp_path / "no-such-folder" / "out.tif"
        else:
            locked = tmp_path / "locked"
            locked.mkdir()
            locked.chmod(stat.S_IRUSR | stat.S_IXUSR)
            target = named = locked / "out.tif"
    elif case == "pages":
        named = target  # a PNG holds one page only
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(zet_descreen.ImageFileError) as raised:
        zet_descreen.descreen_file(source, target)
    assert isinstance(raised.value, OSError) and raised.value.filename == str(named)
    assert str(raised.value).startswith("cannot ") and str(named) in str(raised.value)
    assert sorted(os.listdir(tmp_path)) == before
    if target.parent.is_dir():
        assert not [name for name in os.listdir(target.parent) if name.startswith(target.name)]


def test_file_arguments_are_checked(tmp_path):
    for keywords, text in (({"dpi": 0}, "resolution"), ({"method": "adaptive", "lpi": 700}, "lpi"),
                           ({"lpi": 150}, "'adaptive' only"), ({"threads": -2}, "threads")):
        with pytest.raises(ValueError, match=text):
            zet_descreen.descreen_file(tmp_path / "a.png", tmp_path / "b.png", **keywords)


@pytest.mark.parametrize("mode", ["L", "RGB"])
def test_pillow_images_keep_dpi_and_profile(mode):
    pixels = screened(50, 40, 1 if mode == "L" else 3)
    image = Image.fromarray(pixels, mode)
    image.info["dpi"] = (599.9988, 599.9988)
    image.info["icc_profile"] = ICC
    clean = zet_descreen.descreen_image(image)
    assert clean.mode == mode and clean.size == image.size
    assert clean.info["dpi"] == (599.9988, 599.9988) and clean.info["icc_profile"] == ICC
    assert numpy.array_equal(numpy.asarray(clean), zet_descreen.descreen(pixels, 600))
    assert numpy.array_equal(numpy.asarray(zet_descreen.descreen_image(image, 200)),
                             zet_descreen.descreen(pixels, 200))


def test_pillow_images_without_dpi_or_of_other_modes():
    pixels = screened(30, 30, 3)
    with pytest.warns(UserWarning, match="300 dpi assumed"):
        clean = zet_descreen.descreen_image(Image.fromarray(pixels))
    assert "dpi" not in clean.info
    assert numpy.array_equal(numpy.asarray(clean), zet_descreen.descreen(pixels, 300))
    for mode in ("RGBA", "P", "1", "I;16", "CMYK"):
        with pytest.raises(ValueError, match="mode"):
            zet_descreen.descreen_image(Image.new(mode, (8, 8)), 600)
    with pytest.raises(TypeError):
        zet_descreen.descreen_image(pixels)
