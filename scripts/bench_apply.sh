#!/usr/bin/env bash
# Times `cvxctl apply --file` of large provider files against the sandbox,
# beside the Go reference program doing the same work (read the file, decode
# it once into typed records, send the JSON in one call), both on the
# sandbox's Unix socket.
#
#   scripts/bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]
#
# BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
# src/sandbox/cvxctl-sandbox); APPLYGO is the reference program. SIZES are
# file sizes in MB (default "1 10"), each written as YAML and as TOML with
# the same routers and services; RUNS how many interleaved rounds hyperfine
# makes (default 10). Prints hyperfine's summary per file, then the peak
# resident memory of one run of each side (/usr/bin/time) and the ratios the
# tool aims at: wall time and peak memory at most 0.5 x and 1 x the
# reference's. APPLYGO_FLAGS adds flags to the reference's command line (such
# as "-yaml v2" for its other YAML library).
set -euo pipefail

# shellcheck source=scripts/bench_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_programs "${1:?usage: bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]}"
applygo=${2:?usage: bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]}
sizes=${3:-1 10}
runs=${4:-10}
read -r -a applygo_flags <<<"${APPLYGO_FLAGS:-}"
bench_require "$cvxctl" "$sandbox" "$applygo" hyperfine /usr/bin/time

bench_workdir
bench_sandbox 60 --data data --socket "$work/cvx.sock"

# A provider file of about MB megabytes: routers and the services they name.
generate() {  # generate MB BASENAME
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, toml
mb, base = float(sys.argv[1]), sys.argv[2]
routers, services = {}, {}
n = int(mb * 1e6 / 290)
for i in range(n):
    routers[f"r{i}"] = {"rule": f"PathPrefix(`/p{i}`)", "service": f"s{i}",
                        "entryPoints": ["web", "websecure"], "priority": i % 100 + 1}
    services[f"s{i}"] = {"loadBalancer": {"servers": [{"url": f"http://127.0.0.1:{8000 + i % 1000}"}],
                                          "passHostHeader": True}}
doc = {"http": {"routers": routers, "services": services}}
with open(base + ".yaml", "w") as f:
    f.write("http:\n  routers:\n")
    for k, r in routers.items():
        f.write(f"    {k}:\n      rule: \"{r['rule']}\"\n      service: {r['service']}\n"
                f"      entryPoints: [web, websecure]\n      priority: {r['priority']}\n")
    f.write("  services:\n")
    for k, s in services.items():
        f.write(f"    {k}:\n      loadBalancer:\n        servers:\n"
                f"          - url: \"{s['loadBalancer']['servers'][0]['url']}\"\n"
                f"        passHostHeader: true\n")
with open(base + ".toml", "w") as f:
    toml.dump(doc, f)
PY
}

peak() {  # peak COMMAND...: the peak resident memory in KiB
  /usr/bin/time -f '%M' -o peak.out "$@" >/dev/null 2>&1
  cat peak.out
}

summary=()
for mb in $sizes; do
  generate "$mb" "p$mb"
  for ext in yaml toml; do
    file=p$mb.$ext
    bytes=$(stat -c %s "$file")
    echo "== $file ($bytes bytes)"
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$file.json" \
      -n cvxctl "$cvxctl apply --file $file --socket $work/cvx.sock" \
      -n applygo "$applygo ${applygo_flags[*]} -send unix:$work/cvx.sock $file"
    c_mem=$(peak "$cvxctl" apply --file "$file" --socket "$work/cvx.sock")
    g_mem=$(peak "$applygo" "${applygo_flags[@]}" -send "unix:$work/cvx.sock" "$file")
    summary+=("$(/usr/bin/python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
c, g = r["cvxctl"], r["applygo"]
cm, gm = int(sys.argv[2]), int(sys.argv[3])
print(f"{sys.argv[4]:>12}: cvxctl {c*1000:7.1f} ms {cm/1024:6.1f} MiB | applygo {g*1000:7.1f} ms "
      f"{gm/1024:6.1f} MiB | wall {c/g:.2f} x (goal <= 0.5), memory {cm/gm:.2f} x (goal <= 1)")
' "$file.json" "$c_mem" "$g_mem" "$file")")
  done
done
printf '%s\n' "${summary[@]}"
