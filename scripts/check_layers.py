#!/usr/bin/python3
"""Checks that no source includes a header of a folder listed after its own.

The folders of src/ form layers in the order of CVX_FOLDERS in
src/CMakeLists.txt, from the bottom up. A file belongs to the nearest listed
folder that contains it; `#include "a/b.h"` names the file src/a/b.h (or the
generated file of that name in the build tree, which belongs to the same
folder). Tests, benchmarks and programs' main files sit on top of the link
graph and are not checked.

    check_layers.py SRC_DIR

Prints one line per include that reaches up and exits 1 when there is any.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
EXEMPT = re.compile(r"(_test|_bench|_fuzz)\.cc$|(^|/|_)main\.cc$|(^|/)test_[^/]*\.h$|_test_util\.h$")


def folders(src):
    text = (src / "CMakeLists.txt").read_text()
    block = re.search(r"set\(CVX_FOLDERS(.*?)\)", text, re.DOTALL)
    if not block:
        sys.exit("check_layers: no CVX_FOLDERS list in src/CMakeLists.txt")
    return [f for f in block.group(1).split() if not f.startswith("#")]


def owner(path, order):
    """The listed folder of `path` (relative to src/), or None."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in order:
            return folder
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_layers.py SRC_DIR")
    src = pathlib.Path(sys.argv[1])
    listed = folders(src)
    order = {f: i for i, f in enumerate(listed)}
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        mine = owner(rel, order)
        if mine is None:
            problems.append(f"{rel}: in no folder of CVX_FOLDERS")
            continue
        if EXEMPT.search(rel):
            continue
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            theirs = owner(included, order)
            if theirs is not None and order[theirs] > order[mine]:
                problems.append(f"{rel}: includes {included} ({theirs} is above {mine})")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
