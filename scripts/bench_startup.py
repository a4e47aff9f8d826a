#!/usr/bin/env python3
"""Whole-command start-up benchmark.

    scripts/bench_startup.py BUILD_DIR [RUNS]

BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
src/sandbox/cvxctl-sandbox), best with CVX_STATIC=ON. Prints three tables:

1. the mean and median wall time of a few cvxctl commands, RUNS runs each
   (default 200);
2. side by side with `hyperfine -N` (60 runs each after a warm-up):
   `cvxctl version` and `cvxctl --help` against a plain C++ hello-world built
   here with the compiler and flags of cvxctl's own compile and link, and
   their ratios (goal: at most 2 x);
3. `cvxctl get nodes` over mutual TLS against the Go reference client
   `getnodes PROFILE` making the same call, both against the same server on
   loopback: first `peerd`, a control-API server written in Go with Go's
   gRPC (it accepts the X25519 key share both clients offer first, as
   servers in the field do), then the sandbox, whose gRPC C++ server accepts
   only P-256 and so costs both clients a HelloRetryRequest: wall time (goal:
   at most 0.75 x, against peerd), and the peak resident memory of each
   client from /usr/bin/time (goal: at most the Go client's).
   The wall time is measured twice: with hyperfine, which runs all runs of
   one program and then all of the other, and interleaved, the two programs
   taking turns for INTERLEAVED_ROUNDS rounds, so that a machine whose speed
   drifts during the run (other guests on the same host) slows both alike;
   beside the ratio of the two medians it prints the median of each round's
   own ratio, which such drift disturbs least.

Wall-time ratios compare medians, which other work on a busy machine
disturbs less than means; the CPU ratio compares user + system time.

The reference programs are built with build.sh from ../shared/tools/reference
beside the repository, or from the folder that CVX_REFERENCE_DIR names;
peerd with build.sh from ../shared/tools/peer, or the folder CVX_PEER_DIR
names. Rows whose tools are missing (hyperfine, Go, those folders) are
skipped with the reason printed.
"""
import json
import os
import re
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HYPERFINE_RUNS = 60
HYPERFINE_WARMUP = 5
MEMORY_RUNS = 10
INTERLEAVED_ROUNDS = 200
HELLO = '#include <iostream>\n\nint main() { std::cout << "hello, world\\n"; }\n'


def measure(argv, runs, env):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.mean(times), statistics.median(times)


def skip(what, reason):
    print(f"skipped {what}: {reason}")


def ninja_variable(build, target, name):
    """The value of a variable of the build statement that makes `target`, or None."""
    try:
        with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for i, line in enumerate(lines):
        if line.startswith(f"build {target}:"):
            for body in lines[i + 1:]:
                if not body.startswith(" "):
                    break
                key, _, value = body.strip().partition(" = ")
                if key == name:
                    return value
            return None
    return None


def cache_variable(build, name):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                m = re.match(rf"^{re.escape(name)}:[A-Z]+=(.*)$", line.rstrip("\n"))
                if m:
                    return m.group(1)
    except OSError:
        pass
    return None


def build_hello(build, work):
    """Builds the hello-world with cvxctl's compiler, compile flags and link flags."""
    compiler = cache_variable(build, "CMAKE_CXX_COMPILER") or "c++"
    flags = ninja_variable(build, "src/cmd/cvxctl/CMakeFiles/cvxctl.dir/main.cc.o", "FLAGS")
    link_flags = ninja_variable(build, "src/cmd/cvxctl/cvxctl", "LINK_FLAGS")
    if flags is None or link_flags is None:
        raise RuntimeError(f"cannot read cvxctl's flags from {build}/build.ninja")
    source = os.path.join(work, "hello.cc")
    program = os.path.join(work, "hello")
    with open(source, "w", encoding="utf-8") as f:
        f.write(HELLO)
    argv = [compiler] + shlex.split(flags) + [source, "-o", program] + shlex.split(link_flags)
    print("hello-world:", " ".join(shlex.quote(a) for a in argv))
    subprocess.run(argv, check=True)
    return program


def hyperfine(commands, env, work):
    """Runs `commands` ([(name, argv)]) with hyperfine -N in one run; returns
    {name: result} with the median, mean, stddev, user and system times in
    milliseconds."""
    out = os.path.join(work, "hyperfine.json")
    argv = ["hyperfine", "-N", "--style", "basic", "--warmup", str(HYPERFINE_WARMUP),
            "--runs", str(HYPERFINE_RUNS), "--export-json", out]
    for name, command in commands:
        argv += ["-n", name, " ".join(shlex.quote(a) for a in command)]
    subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as f:
        results = json.load(f)["results"]
    ms = {}
    for (name, _), r in zip(commands, results):
        ms[name] = {key: r[key] * 1000 for key in ("median", "mean", "stddev", "user", "system")}
    return ms


def interleaved(commands, env, rounds):
    """Runs `commands` ([(name, argv)]) in turns, the order reversed every
    other round, after a warm-up round; returns {name: (median wall ms,
    median user + system ms, [wall ms of each round])}."""
    walls = {name: [] for name, _ in commands}
    cpus = {name: [] for name, _ in commands}
    for i in range(rounds + 1):
        for name, argv in (commands if i % 2 == 0 else commands[::-1]):
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, env, file_actions=[
                (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
            _, status, usage = os.wait4(pid, 0)
            wall = (time.perf_counter() - start) * 1000
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError(f"{' '.join(argv)} failed")
            if i > 0:
                walls[name].append(wall)
                cpus[name].append((usage.ru_utime + usage.ru_stime) * 1000)
    return {name: (statistics.median(walls[name]), statistics.median(cpus[name]), walls[name])
            for name, _ in commands}


def print_times(ms):
    for name, r in ms.items():
        print(f"  {name:24s} median {r['median']:6.2f} ms  mean {r['mean']:6.2f} ms ± {r['stddev']:5.2f}  "
              f"(user {r['user']:5.2f} ms, system {r['system']:5.2f} ms)")


def cpu(r):
    return r["user"] + r["system"]


def print_ratio(label, value, goal=None):
    if goal is None:
        print(f"  {label:40s} {value:5.2f} x")
        return
    verdict = "met" if value <= goal else "NOT met"
    print(f"  {label:40s} {value:5.2f} x   goal <= {goal:g} x: {verdict}")


def startup_rows(binary, build, env, work):
    print(f"\ncvxctl against a plain C++ hello-world (hyperfine -N, {HYPERFINE_RUNS} runs each)")
    if shutil.which("hyperfine") is None:
        return skip("the hello-world rows", "hyperfine is not installed (Debian package hyperfine)")
    hello = build_hello(build, work)
    ms = hyperfine([("hello-world", [hello]),
                    ("cvxctl version", [binary, "version"]),
                    ("cvxctl --help", [binary, "--help"])], env, work)
    print_times(ms)
    base = ms["hello-world"]["median"]
    print_ratio("cvxctl version / hello-world, wall", ms["cvxctl version"]["median"] / base, 2)
    print_ratio("cvxctl --help / hello-world, wall", ms["cvxctl --help"]["median"] / base, 2)
    for name in ("cvxctl version", "cvxctl --help"):
        print_ratio(f"{name} / hello-world, CPU", cpu(ms[name]) / cpu(ms["hello-world"]))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def build_go_tool(work, what, variable, folder, program):
    """Builds `program` with build.sh of ../shared/tools/FOLDER (or the folder
    the environment variable `variable` names); returns its path, or None
    after printing why not."""
    source = os.environ.get(variable) or os.path.join(REPO, "..", "shared", "tools", folder)
    script = os.path.join(source, "build.sh")
    if not os.path.isfile(script):
        return skip(what, f"no {os.path.normpath(script)} (set {variable} to the {folder} folder)")
    if shutil.which("go") is None:
        return skip(what, "Go is not installed (Debian package golang-go)")
    out = os.path.join(work, folder)
    built = subprocess.run(["sh", script], env=dict(os.environ, OUT=out),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    if built.returncode != 0:
        return skip(what, f"{script} failed: {built.stderr.strip()}")
    return os.path.join(out, program)


def build_getnodes(work):
    """The Go reference client."""
    return build_go_tool(work, "cvxctl get nodes against getnodes", "CVX_REFERENCE_DIR",
                         "reference", "getnodes")


def build_peerd(work):
    """The Go control-API server."""
    return build_go_tool(work, "cvxctl get nodes against getnodes, served by peerd", "CVX_PEER_DIR",
                         "peer", "peerd")


def wait_for_line(path, text, proc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        with open(path, encoding="utf-8", errors="replace") as f:
            if any(line.startswith(text) for line in f):
                return True
        time.sleep(0.05)
    return False


def peak_memory(argv, env):
    """The largest peak resident memory (KiB) of MEMORY_RUNS runs of argv."""
    peaks = []
    for _ in range(MEMORY_RUNS):
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peaks.append(int(r.stderr.strip().splitlines()[-1]))
    return max(peaks)


def setup_cluster(binary, env, work, cluster):
    """Sets up the cluster `cluster` on a free loopback port (its profile in
    the tool's home, its bundle in work/CLUSTER.zip); returns the port."""
    port = free_port()
    subprocess.run([binary, "setup", "--cluster", cluster, "--onpremise.hosts", "127.0.0.1",
                    "--onpremise.port", str(port), "--output", f"{cluster}.zip"],
                   cwd=work, env=env, check=True, stdout=subprocess.DEVNULL)
    return port


def start_server(argv, work, name):
    """Starts a server; its standard output goes to work/NAME.out."""
    with open(os.path.join(work, f"{name}.out"), "w") as out, \
            open(os.path.join(work, f"{name}.err"), "w") as err:
        return subprocess.Popen(argv, cwd=work, stdout=out, stderr=err)


def start_sandbox(binary, sandbox, env, work, cluster):
    """Sets up the cluster `cluster` and starts a sandbox serving it on a
    loopback port. Returns the running server; its standard output goes to
    work/sandbox.out."""
    port = setup_cluster(binary, env, work, cluster)
    return start_server([sandbox, "--bundle", f"{cluster}.zip", "--listen", f"127.0.0.1:{port}",
                         "--data", "data", "--proxies", "2"], work, "sandbox")


def start_peerd(binary, peerd, env, work, cluster):
    """Sets up the cluster `cluster` and starts peerd serving it on a loopback
    port; its standard output goes to work/peerd.out."""
    port = setup_cluster(binary, env, work, cluster)
    return start_server([peerd, "-bundle", f"{cluster}.zip", "-listen", f"127.0.0.1:{port}",
                         "-log", os.devnull], work, "peerd")


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def programs(build):
    """The cvxctl and sandbox programs of a build folder."""
    return (os.path.join(build, "src", "cmd", "cvxctl", "cvxctl"),
            os.path.join(build, "src", "sandbox", "cvxctl-sandbox"))


def home_env(work):
    """The process environment with the tool's home in a new folder of `work`."""
    home = os.path.join(work, "home")
    os.mkdir(home)
    return dict(os.environ, CORVANIX_HOME=home)


def getnodes_rows(binary, sandbox, env, work):
    what = "cvxctl get nodes against getnodes"
    if shutil.which("hyperfine") is None:
        return skip(what, "hyperfine is not installed (Debian package hyperfine)")
    if not os.access("/usr/bin/time", os.X_OK):
        return skip(what, "/usr/bin/time is not installed (Debian package time)")
    getnodes = build_getnodes(work)
    if getnodes is None:
        return
    peerd = build_peerd(work)
    if peerd is not None:
        getnodes_against(binary, getnodes, env, work, "peerd",
                         lambda: start_peerd(binary, peerd, env, work, "peer"), "peer")
    if not os.access(sandbox, os.X_OK):
        return skip(f"{what}, served by the sandbox", f"no sandbox program at {sandbox}")
    getnodes_against(binary, getnodes, env, work, "sandbox",
                     lambda: start_sandbox(binary, sandbox, env, work, "bench"), "bench")


def getnodes_against(binary, getnodes, env, work, name, start, cluster):
    """The get-nodes rows against the server `start` starts for `cluster`."""
    print(f"\ncvxctl get nodes against the Go reference client, served by {name} (mutual TLS on "
          f"loopback, hyperfine -N, {HYPERFINE_RUNS} runs each)")
    what = f"cvxctl get nodes against getnodes, served by {name}"
    server = start()
    profile = os.path.join(env["CORVANIX_HOME"], f"{cluster}.yaml")
    log = os.path.join(work, f"{name}.out")
    try:
        if not wait_for_line(log, "listening on", server, 30):
            return skip(what, f"{name} did not start listening")
        cvx = [binary, "get", "nodes", "--cluster", cluster]
        go = [getnodes, profile]
        for argv in (cvx, go):
            r = subprocess.run(argv, env=env, capture_output=True, text=True, check=False)
            if r.returncode != 0:
                return skip(what, f"{' '.join(argv)} failed: {r.stderr.strip()}")
        ms = hyperfine([("cvxctl get nodes", cvx), ("getnodes PROFILE", go)], env, work)
        print_times(ms)
        turns = interleaved([("cvxctl get nodes", cvx), ("getnodes PROFILE", go)], env,
                            INTERLEAVED_ROUNDS)
        print(f"  interleaved, {INTERLEAVED_ROUNDS} rounds:")
        for name, (wall, used, _) in turns.items():
            print(f"  {name:24s} median {wall:6.2f} ms  (user + system {used:5.2f} ms)")
        cvx_kib, go_kib = peak_memory(cvx, env), peak_memory(go, env)
        print(f"  peak memory (largest of {MEMORY_RUNS} runs): cvxctl {cvx_kib} KiB, getnodes {go_kib} KiB")
        mine, theirs = ms["cvxctl get nodes"], ms["getnodes PROFILE"]
        print_ratio("get nodes / getnodes, wall (hyperfine)", mine["median"] / theirs["median"], 0.75)
        (mine_wall, mine_cpu, mine_rounds) = turns["cvxctl get nodes"]
        (their_wall, their_cpu, their_rounds) = turns["getnodes PROFILE"]
        print_ratio("get nodes / getnodes, wall (interleaved)", mine_wall / their_wall, 0.75)
        paired = statistics.median(a / b for a, b in zip(mine_rounds, their_rounds))
        print_ratio("  median of the rounds' own ratios", paired, 0.75)
        print_ratio("get nodes / getnodes, CPU (hyperfine)", cpu(mine) / cpu(theirs))
        print_ratio("get nodes / getnodes, CPU (interleaved)", mine_cpu / their_cpu)
        print_ratio("get nodes / getnodes, peak memory", cvx_kib / go_kib, 1)
    finally:
        stop(server)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    binary, sandbox = programs(build)
    with tempfile.TemporaryDirectory() as work:
        env = home_env(work)
        for words in (["version"], ["--help"], ["get", "nodes", "--help"], ["setup", "--help"]):
            mean, median = measure([binary] + words, runs, env)
            print(f"cvxctl {' '.join(words):24s} mean {mean:6.2f} ms  median {median:6.2f} ms  ({runs} runs)")
        startup_rows(binary, build, env, work)
        getnodes_rows(binary, sandbox, env, work)


if __name__ == "__main__":
    main()
