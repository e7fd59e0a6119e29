"""Files whose header claims a huge image are refused from the header, with
the file and the size named; max_megapixels sets the limit, in descreen_file
and in the batch."""

import io
import struct
import zlib

import numpy
import pytest
from PIL import Image

import zet_descreen
from batch_support import make_scans, run_batch, summary_counts
from conftest import screened

HUGE = 100000  # 100 000 x 100 000 grey is 10 GB of pixels


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bomb(width, height):
    """A valid PNG header and a few compressed rows."""
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    rows = zlib.compress(b"\0" * (width + 1) * 4)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", rows) +
            png_chunk(b"IEND", b""))


def tiff_bomb(width, height):
    """One uncompressed grey strip of the whole claimed size, with a few bytes."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8),
               (277, 3, 1), (278, 4, height), (279, 4, width * height % 2 ** 32)]
    directory = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
        for tag, kind, value in entries) + struct.pack("<I", 0)
    pixels = b"\x80" * 64
    return b"II*\0" + struct.pack("<I", 8 + len(pixels)) + pixels + directory


def jpeg_bomb(width, height):
    """A small real JPEG whose frame header claims width x height."""
    stream = io.BytesIO()
    Image.fromarray(screened(16, 16, 1)).save(stream, "JPEG")
    data = bytearray(stream.getvalue())
    frame = data.index(b"\xff\xc0")
    data[frame + 5:frame + 9] = struct.pack(">HH", height, width)
    return bytes(data)


BOMBS = [("png", png_bomb, HUGE, HUGE), ("tif", tiff_bomb, HUGE, HUGE), ("jpg", jpeg_bomb, 65500, 65500)]


@pytest.mark.parametrize("extension, make, width, height", BOMBS, ids=[bomb[0] for bomb in BOMBS])
def test_huge_header_is_refused_naming_the_file_and_the_size(tmp_path, extension, make, width, height):
    bomb = tmp_path / ("bomb." + extension)
    bomb.write_bytes(make(width, height))
    with pytest.raises(zet_descreen.ImageFileError) as raised:
        zet_descreen.descreen_file(bomb, tmp_path / "out.tif")
    text = str(raised.value)
    # The loader's size check, not a failed allocation of the claimed size.
    assert raised.value.filename == str(bomb) and str(bomb) in text
    assert "%d x %d pixels" % (width, height) in text and "limit of 2000 megapixels" in text, text
    assert not (tmp_path / "out.tif").exists()


def test_max_megapixels_sets_the_limit(tmp_path):
    scan = tmp_path / "scan.png"
    Image.fromarray(screened(1000, 1200, 1)).save(scan, dpi=(600, 600))
    with pytest.raises(zet_descreen.ImageFileError, match=r"1200 x 1000 pixels \(1.2 megapixels\), more than the "
                       r"limit of 1 megapixels"):
        zet_descreen.descreen_file(scan, tmp_path / "refused.png", max_megapixels=1)
    assert zet_descreen.descreen_file(scan, tmp_path / "done.png", max_megapixels=2).pixels == 1200 * 1000
    assert not (tmp_path / "refused.png").exists()
    for limit in (0, -1, 2 ** 32):
        with pytest.raises(ValueError, match="max_megapixels"):
            zet_descreen.descreen_file(scan, tmp_path / "refused.png", max_megapixels=limit)


def test_a_bomb_in_a_batch_fails_only_itself(tmp_path, descreen_tool):
    folder = tmp_path / "scans"
    inputs = make_scans(folder, 4)
    (folder / "bomb.png").write_bytes(png_bomb(HUGE, HUGE))
    large = folder / "large.png"
    Image.fromarray(screened(1000, 1200, 1)).save(large, dpi=(600, 600))
    out = tmp_path / "out"
    result = run_batch(folder, "--out-dir", out, "--workers", 2, "--max-megapixels", 1)
    assert result.returncode == 1, result.stdout + result.stderr
    assert summary_counts(result.stdout)[:3] == (4, 0, 2)
    failures = sorted(line for line in result.stdout.splitlines() if line.startswith("failed: "))
    assert len(failures) == 2
    assert str(folder / "bomb.png") in failures[0] and "100000 x 100000 pixels" in failures[0]
    assert str(large) in failures[1] and "limit of 1 megapixels" in failures[1]
    for path in inputs:
        reference = tmp_path / "reference" / path.relative_to(folder)
        reference.parent.mkdir(parents=True, exist_ok=True)
        zet_descreen.descreen_file(path, reference)
        assert (out / path.relative_to(folder)).read_bytes() == reference.read_bytes(), path
    assert not (out / "bomb.png").exists() and not (out / "large.png").exists()
