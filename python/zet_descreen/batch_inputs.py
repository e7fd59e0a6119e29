"""The files of a batch: inputs given as files, folders (searched
recursively) or glob patterns, each with its output path in the output
folder. A folder's files keep their place below it; a file named on its own
or by a pattern keeps its name."""

import glob
import os

SCAN_EXTENSIONS = (".tif", ".tiff", ".png", ".jpg", ".jpeg")


class InputError(Exception):
    """The inputs cannot make a batch (nothing found, outputs that collide)."""


def is_scan(path):
    return path.lower().endswith(SCAN_EXTENSIONS)


def _folder_files(folder):
    found = []
    for root, folders, files in os.walk(folder):
        folders[:] = sorted(name for name in folders if not name.startswith("."))
        found += [(os.path.join(root, name), os.path.relpath(os.path.join(root, name), folder))
                  for name in sorted(files) if is_scan(name)]
    return found


def _input_files(item):
    """(path, output path relative to the output folder) of one INPUT."""
    if os.path.isdir(item):
        return _folder_files(item)
    if os.path.isfile(item):
        return [(item, os.path.basename(item))]
    matches = sorted(glob.glob(item, recursive=True))
    if not matches:
        raise InputError("%s: no such file, folder or matching pattern" % item)
    found = []
    for match in matches:
        if os.path.isdir(match):
            found += _folder_files(match)
        elif is_scan(match):
            found.append((match, os.path.basename(match)))
    return found


def plan_outputs(inputs, out_dir):
    """[(input, output)] in the order given, each input once."""
    plan, outputs, seen = [], {}, set()
    out_dir = os.path.abspath(out_dir)
    for item in inputs:
        for path, relative in _input_files(item):
            source = os.path.abspath(path)
            if source in seen:
                continue
            seen.add(source)
            target = os.path.join(out_dir, relative)
            if target == source:
                raise InputError("%s: its output would replace it; choose another --out-dir" % path)
            if target in outputs:
                raise InputError("%s and %s would both be written to %s" % (outputs[target], path, target))
            outputs[target] = path
            plan.append((source, target))
    if not plan:
        raise InputError("no TIFF, PNG or JPEG file among the inputs")
    return plan
