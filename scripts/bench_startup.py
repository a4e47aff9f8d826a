#!/usr/bin/env python3
"""Whole-command start-up benchmark: runs cvxctl commands many times and
prints the mean and median wall time of each.

    scripts/bench_startup.py BUILD_DIR [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def measure(argv, runs, env):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.mean(times), statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    binary = os.path.join(build, "src", "cmd", "cvxctl", "cvxctl")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, CORVANIX_HOME=home)
        for words in (["version"], ["--help"], ["get", "nodes", "--help"], ["setup", "--help"]):
            mean, median = measure([binary] + words, runs, env)
            print(f"cvxctl {' '.join(words):24s} mean {mean:6.2f} ms  median {median:6.2f} ms  ({runs} runs)")


if __name__ == "__main__":
    main()
