"""The package as installed and as documented: cmake --install puts it where
the interpreter finds it, the stubs name what the module has, help() shows
the interface."""

import ast
import pathlib
import pydoc
import re
import subprocess
import sys

import zet_descreen
from zet_descreen import _native

PYTHON = "/usr/bin/python3"


def cache_value(build, name):
    match = re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), (build / "CMakeCache.txt").read_text(), re.M)
    return match.group(1) if match else None


def test_cmake_install_gives_an_importable_package(build, tmp_path):
    subprocess.run(["cmake", "--install", str(build), "--component", "python", "--prefix", str(tmp_path)],
                   check=True, capture_output=True)
    folder = tmp_path / cache_value(build, "DESCREEN_PYTHON_INSTALL_DIR")
    check = ("import zet_descreen, numpy; print(zet_descreen.__file__); "
             "print(zet_descreen.descreen(numpy.full((5, 5, 3), 128, numpy.uint8), 600).sum())")
    result = subprocess.run([PYTHON, "-c", check], capture_output=True, text=True, cwd=tmp_path,
                            env={"PYTHONPATH": str(folder), "PATH": "/usr/bin:/bin"})
    assert result.returncode == 0, result.stderr
    location, total = result.stdout.split()
    assert pathlib.Path(location).is_relative_to(folder) and int(total) == 128 * 75
    installed = sorted(path.name for path in (folder / "zet_descreen").iterdir())
    assert "batch.py" in installed and "py.typed" in installed and "_native.pyi" in installed


def test_install_folder_is_searched_by_the_interpreter_for_its_prefix(build):
    prefix = cache_value(build, "CMAKE_INSTALL_PREFIX")
    folder = cache_value(build, "DESCREEN_PYTHON_INSTALL_DIR")
    searched = subprocess.run([PYTHON, "-c", "import sys; print('\\n'.join(sys.path))"], capture_output=True,
                              text=True, check=True).stdout.split()
    if prefix in ("/usr", "/usr/local"):
        assert str(pathlib.Path(prefix) / folder) in searched
    else:
        assert folder == "lib/python%d.%d/site-packages" % sys.version_info[:2]


def stub_names(path):
    tree = ast.parse(path.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom) and node.module == "_native":
            names.update(alias.asname or alias.name for alias in node.names)
    return names


def test_stubs_name_what_the_modules_have():
    folder = pathlib.Path(zet_descreen.__file__).parent
    native = {name for name in dir(_native) if not name.startswith("_")}
    assert stub_names(folder / "_native.pyi") == native
    assert stub_names(folder / "__init__.pyi") == set(zet_descreen.__all__)


def test_help_shows_the_interface():
    text = pydoc.render_doc(zet_descreen, renderer=pydoc.plaintext)
    for expected in ("descreen(image, dpi, *, method=\"spec\", lpi=None, threads=0)", "analyze(image, dpi)",
                     "descreen_file(src, dst, *, dpi=None", "descreen_image(image, dpi=None",
                     "Descreener(width, dpi, channels)", "feed(rows)", "finish()", "ImageFileError",
                     "python3 -m zet_descreen.batch"):
        assert expected in text, expected
