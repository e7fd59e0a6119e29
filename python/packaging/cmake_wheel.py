"""The build backend of pyproject.toml: a wheel of the package zet_descreen,
built and staged by the project's CMake build, written as a plain zip.

Only the Python standard library is used, so pip needs nothing from an index
in its isolated build environment. The CMake tree is kept in build/wheel of
the source folder, so a second pip install only rebuilds what changed.
"""

import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(SOURCE, "build", "wheel")
STAGING = os.path.join(BUILD, "staging")
# Below the staging prefix, where CMake installs the package.
STAGED_PACKAGES = "site"


def _project():
    with open(os.path.join(SOURCE, "pyproject.toml"), "rb") as stream:
        return tomllib.load(stream)["project"]


def _distribution(project):
    return "%s-%s" % (project["name"].replace("-", "_"), project["version"])


def _tag():
    version = "cp%d%d" % sys.version_info[:2]
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s-%s" % (version, version, platform)


def _metadata(project):
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"], "Version: " + project["version"],
             "Summary: " + project["description"], "Requires-Python: " + project["requires-python"]]
    lines += ["Requires-Dist: " + requirement for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (requirement, extra) for requirement in requirements]
    return "\n".join(lines) + "\n"


def _run(command):
    print("+ " + " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, stdout=sys.stderr)


def _build_and_stage():
    configure = ["cmake", "-S", SOURCE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DDESCREEN_BUILD_TESTS=OFF",
                 "-DDESCREEN_BUILD_BENCHMARKS=OFF", "-DDESCREEN_BUILD_PYTHON=ON",
                 "-DPython3_EXECUTABLE=" + sys.executable, "-DDESCREEN_PYTHON_INSTALL_DIR=" + STAGED_PACKAGES]
    if shutil.which("ninja") and not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    _run(configure)
    _run(["cmake", "--build", BUILD, "--target", "zet_descreen_native", "-j", str(min(8, os.cpu_count() or 1))])
    shutil.rmtree(STAGING, ignore_errors=True)
    _run(["cmake", "--install", BUILD, "--component", "python", "--prefix", STAGING])
    return os.path.join(STAGING, STAGED_PACKAGES)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def _dist_info_files(project):
    return {"METADATA": _metadata(project).encode(),
            "WHEEL": ("Wheel-Version: 1.0\nGenerator: cmake_wheel\nRoot-Is-Purelib: false\nTag: %s\n"
                      % _tag()).encode()}


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    dist_info = _distribution(project) + ".dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, data in _dist_info_files(project).items():
        with open(os.path.join(metadata_directory, dist_info, name), "wb") as stream:
            stream.write(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project = _project()
    staged = _build_and_stage()
    dist_info = _distribution(project) + ".dist-info"
    wheel_name = "%s-%s.whl" % (_distribution(project), _tag())
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for root, _, files in sorted(os.walk(staged)):
            for name in sorted(files):
                path = os.path.join(root, name)
                archive_name = os.path.relpath(path, staged).replace(os.sep, "/")
                with open(path, "rb") as stream:
                    data = stream.read()
                wheel.writestr(archive_name, data)
                records.append(_record_line(archive_name, data))
        for name, data in _dist_info_files(project).items():
            wheel.writestr(dist_info + "/" + name, data)
            records.append(_record_line(dist_info + "/" + name, data))
        records.append(dist_info + "/RECORD,,")
        wheel.writestr(dist_info + "/RECORD", "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The tracked sources (git ls-files) and PKG-INFO."""
    project = _project()
    base = _distribution(project)
    files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], check=True, capture_output=True).stdout
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as archive:
        for relative in sorted(filter(None, files.decode().split("\0"))):
            archive.add(os.path.join(SOURCE, relative), arcname=base + "/" + relative, recursive=False)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata(project).encode()
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
    return name
