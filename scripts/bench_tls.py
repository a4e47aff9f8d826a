#!/usr/bin/env python3
"""The client side of a mutual-TLS handshake with each TLS library Debian
packages, against the sandbox.

    scripts/bench_tls.py BUILD_DIR [RUNS]

BUILD_DIR holds a release build (cvxctl sets up the cluster, the sandbox
serves it). The programs of bench/tls/ are built here, each with its
library's static archive where Debian ships one (GnuTLS needs p11-kit and
libunistring shared). Each loads the profile's CA, certificate and key,
connects to the sandbox on loopback, completes the handshake as cvxctl does
(own roots only, the server name checked, ALPN "h2") and says goodbye.

For TLS 1.3 and 1.2 each it prints the medians of RUNS runs (default 100) of
the CPU time spent setting up (material and context) and in the handshake,
the handshake's wall time (including the sandbox's share), the whole
process's wall and CPU time from `hyperfine -N`, and the instructions the
process runs under callgrind when valgrind is installed. A library whose
development package is missing is skipped with the reason printed; the set-up
script does not install them:

    apt-get install libgnutls28-dev libmbedtls-dev libwolfssl-dev
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_startup as bench  # noqa: E402

SOURCES = os.path.join(bench.REPO, "bench", "tls")
LIBRARIES = {
    "openssl": ["-static", "-lssl", "-lcrypto", "-lpthread"],
    "gnutls": ["-Wl,-Bstatic", "-lgnutls", "-lhogweed", "-lnettle", "-lgmp", "-ltasn1", "-lidn2",
               "-Wl,-Bdynamic", "-lp11-kit", "-l:libunistring.so.2", "-latomic"],
    "mbedtls": ["-static", "-lmbedtls", "-lmbedx509", "-lmbedcrypto"],
    "wolfssl": ["-static", "-lwolfssl", "-lm", "-lpthread"],
}
VERSIONS = ("1.3", "1.2")


def build(work):
    built = {}
    for name, libs in LIBRARIES.items():
        program = os.path.join(work, name)
        r = subprocess.run(["cc", "-O2", "-o", program, os.path.join(SOURCES, name + ".c")] + libs,
                           capture_output=True, text=True, check=False)
        if r.returncode != 0:
            first = next((line for line in r.stderr.splitlines() if "error" in line), r.stderr.strip())
            bench.skip(name, f"does not build: {first}")
            continue
        built[name] = program
    return built


def write_material(profile, work):
    """Writes the profile's CA, certificate and key beside each other; returns
    their paths and the sandbox's port."""
    import yaml
    with open(profile, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    paths = []
    for key in ("ca", "cert", "key"):
        path = os.path.join(work, key + ".pem")
        with open(path, "w", encoding="utf-8") as f:
            f.write(doc["tls"][key])
        paths.append(path)
    return paths, str(doc["onPremise"]["port"])


def phases(argv, runs):
    setup, handshake, wall = [], [], []
    for _ in range(runs):
        r = subprocess.run(argv, env=dict(os.environ, TLS_PHASES="1"), capture_output=True,
                           text=True, check=True)
        words = r.stderr.split()
        setup.append(int(words[2]) / 1000)
        wall.append(int(words[4]) / 1000)
        handshake.append(int(words[5]) / 1000)
    return statistics.median(setup), statistics.median(handshake), statistics.median(wall)


def instructions(argv, work):
    if shutil.which("valgrind") is None:
        return None
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
                   capture_output=True, check=True)
    with open(out, encoding="utf-8") as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return None


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    if shutil.which("hyperfine") is None:
        return bench.skip("the TLS libraries", "hyperfine is not installed (Debian package hyperfine)")
    binary, sandbox = bench.programs(build_dir)
    with tempfile.TemporaryDirectory() as work:
        env = bench.home_env(work)
        programs = build(work)
        server = bench.start_sandbox(binary, sandbox, env, work, "bench")
        try:
            if not bench.wait_for_line(os.path.join(work, "sandbox.out"), "listening on", server, 30):
                return bench.skip("the TLS libraries", "the sandbox did not start listening")
            (ca, cert, key), port = write_material(os.path.join(env["CORVANIX_HOME"], "bench.yaml"), work)
            rows = []
            for version in VERSIONS:
                for name, program in programs.items():
                    argv = [program, ca, cert, key, "127.0.0.1", port, "server.bench"]
                    if version == "1.2":
                        argv.append("1.2")
                    elif name == "mbedtls":
                        continue  # 2.28 speaks TLS 1.2 only
                    check = subprocess.run(argv, capture_output=True, text=True, check=False)
                    if check.returncode != 0:
                        bench.skip(f"{name} TLS {version}", check.stderr.strip())
                        continue
                    setup, handshake, wall = phases(argv, runs)
                    ms = bench.hyperfine([(name, argv)], env, work)[name]
                    rows.append((f"{name} TLS {version}", setup, handshake, wall, ms["median"],
                                 bench.cpu(ms), instructions(argv, work)))
        finally:
            bench.stop(server)
    print(f"\nclient side of one mutual-TLS handshake with the sandbox (medians of {runs} runs; "
          f"process: hyperfine -N, {bench.HYPERFINE_RUNS} runs)")
    print(f"  {'library':18s} {'set-up CPU':>10s} {'handshake CPU':>14s} {'handshake wall':>15s} "
          f"{'process wall':>13s} {'process CPU':>12s} {'instructions':>13s}")
    for label, setup, handshake, wall, process_wall, process_cpu, count in rows:
        counted = f"{count / 1e6:10.1f} M" if count else "-"
        print(f"  {label:18s} {setup:7.2f} ms {handshake:11.2f} ms {wall:12.2f} ms "
              f"{process_wall:10.2f} ms {process_cpu:9.2f} ms {counted:>13s}")


if __name__ == "__main__":
    main()
