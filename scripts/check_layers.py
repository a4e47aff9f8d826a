#!/usr/bin/python3
"""Checks the layers of src/ against the order and the link graph the build declares.

The folders of src/ form layers in the order of CVX_FOLDERS in
src/CMakeLists.txt, from the bottom up. A file belongs to the nearest listed
folder that contains it; `#include "a/b.h"` names the file src/a/b.h (or the
generated file of that name in the build tree, which belongs to the same
folder). The configure step writes the declared link graph (LAYERS_FILE):
one line per library of a listed folder,

    TARGET FOLDER links=A;B;... interface=C;$<LINK_ONLY:D>;...

where `links` is what the library links and `interface` what it hands on to
those that link it (a private dependency is handed on as $<LINK_ONLY:...>,
for the linker only). These rules hold:

- a folder's library is named cvx_<folder>, slashes as underscores, and
  its further libraries cvx_<folder>_<word>;
- no library links a library of a folder listed after its own;
- no source includes a header of a folder listed after its own;
- a source of a folder with libraries includes headers of its own folder
  and of the folders whose libraries its folder's libraries may use: those
  they link, and what those hand on, transitively. A private dependency of
  a library one links is not among them. A folder of programs only (fuzz/)
  sits on top, under the order rule alone.

Tests, benchmarks and programs' main files sit on top of the link graph and
are not checked.

    check_layers.py SRC_DIR LAYERS_FILE

Prints one line per fault and exits 1 when there is any.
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


def split_list(value):
    """The entries of a CMake list property; a missing property is empty."""
    if not value or value.endswith("NOTFOUND"):
        return []
    return [v for v in value.split(";") if v]


def read_graph(path):
    """{target: (folder, links, interface)}; interface keeps usable entries only."""
    graph = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        target, folder, links, interface = line.split(" ", 3)
        links = split_list(links.removeprefix("links="))
        handed_on = [v for v in split_list(interface.removeprefix("interface="))
                     if not v.startswith("$<LINK_ONLY:")]
        graph[target] = (folder, links, handed_on)
    return graph


def usable(graph, target):
    """The libraries whose headers `target` may use."""
    _, links, _ = graph[target]
    seen = set()
    todo = [t for t in links if t in graph]
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        todo.extend(v for v in graph[t][2] if v in graph)
    return seen


def check(src, graph):
    listed = folders(src)
    order = {f: i for i, f in enumerate(listed)}
    problems = []
    reachable = {}
    for target, (folder, _, _) in sorted(graph.items()):
        stem = "cvx_" + folder.replace("/", "_")
        if target != stem and not target.startswith(stem + "_"):
            problems.append(f"{target} ({folder}): not named {stem} or {stem}_<word>")
        for dep in sorted(usable(graph, target)):
            theirs = graph[dep][0]
            reachable.setdefault(folder, {folder}).add(theirs)
        for dep in graph[target][1]:
            if dep in graph and order[graph[dep][0]] > order[folder]:
                problems.append(f"{target} ({folder}): links {dep} ({graph[dep][0]} is above {folder})")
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
            if theirs is None or theirs == mine:
                continue
            if order[theirs] > order[mine]:
                problems.append(f"{rel}: includes {included} ({theirs} is above {mine})")
            elif mine in reachable and theirs not in reachable[mine]:
                problems.append(f"{rel}: includes {included} ({mine} does not link {theirs})")
    return problems


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: check_layers.py SRC_DIR LAYERS_FILE")
    problems = check(pathlib.Path(argv[1]), read_graph(argv[2]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
