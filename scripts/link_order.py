#!/usr/bin/env python3
"""Writes the link order of cvxctl's functions: the symbols the common
commands execute, so that the linker places them side by side.

    scripts/link_order.py BUILD_DIR [OUTPUT]

BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
src/sandbox/cvxctl-sandbox). The script runs, under valgrind's callgrind with
instruction-level output, `cvxctl version`, `--help`, a command's help, and
`get nodes` over mutual TLS against a sandbox started here on loopback; it
maps every executed instruction of the program to the symbol that holds it
and writes those symbols, one per line (run by run, by address within a run), to OUTPUT
(default cmake/cvxctl.order in the tree).

Why: a process maps its program's pages as it touches them, and the kernel
maps the neighbours of each touched page with it. Code executed on every run
scattered over 10 MB of text costs a page fault per stretch and keeps
megabytes resident; gathered in one place, it costs a few. The order only
moves code: a symbol missing from the program is skipped, so a stale list
makes the program no slower than no list.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_startup  # noqa: E402  (its sandbox helpers)

REPO = bench_startup.REPO


def executed_addresses(callgrind_out, program):
    """Instruction addresses of `program` in a callgrind file written with
    --dump-instr=yes."""
    names, current, last, skip, out = {}, "", 0, False, set()
    with open(callgrind_out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^c?ob=\((\d+)\)\s*(.*)$", line.rstrip("\n"))
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                if line.startswith("ob="):
                    current = names.get(m.group(1), "")
                continue
            if line.startswith("calls="):
                skip = True  # the next line is the call's own position
                continue
            if not line or line[0] not in "0123456789+-*":
                continue
            token = line.split()[0]
            if token.startswith("0x"):
                address = int(token, 16)
            elif token[0] == "+":
                address = last + int(token[1:])
            elif token[0] == "-":
                address = last - int(token[1:])
            elif token == "*":
                address = last
            else:
                continue
            last = address
            if skip:
                skip = False
                continue
            if current == program:
                out.add(address)
    return out


def symbols(program):
    """(start, end, name) of the program's functions, sorted by start."""
    listing = subprocess.run(["nm", "--defined-only", "-S", program], check=True,
                             capture_output=True, text=True).stdout
    table = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) != 4 or parts[2] not in "tTwW":
            continue
        start, size = int(parts[0], 16), int(parts[1], 16)
        if size:
            table.append((start, start + size, parts[3]))
    table.sort()
    return table


def profile(argv, env, work, n):
    out = os.path.join(work, f"callgrind.{n}")
    subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--separate-threads=no",
                    f"--callgrind-out-file={out}"] + argv,
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-release")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, "cmake", "cvxctl.order")
    binary, sandbox = bench_startup.programs(build)
    with tempfile.TemporaryDirectory() as work:
        env = bench_startup.home_env(work)
        runs = [[binary, "version"], [binary, "--help"], [binary, "get", "nodes", "--help"]]
        server = bench_startup.start_sandbox(binary, sandbox, env, work, "order")
        try:
            log = os.path.join(work, "sandbox.out")
            if not bench_startup.wait_for_line(log, "listening on", server, 30):
                sys.exit("link_order.py: the sandbox did not start listening")
            runs.append([binary, "get", "nodes", "--cluster", "order"])
            files = [profile(argv, env, work, n) for n, argv in enumerate(runs)]
        finally:
            bench_startup.stop(server)

        table = symbols(binary)
        starts = [t[0] for t in table]
        ordered, seen = [], set()
        for path in files:
            for address in sorted(executed_addresses(path, binary)):
                i = bisect.bisect_right(starts, address) - 1
                if i < 0 or address >= table[i][1]:
                    continue
                name = table[i][2]
                if name not in seen:
                    seen.add(name)
                    ordered.append(name)
    with open(output, "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in ordered))
    print(f"{len(ordered)} symbols written to {output}")


if __name__ == "__main__":
    main()
