#!/usr/bin/env bash
# Times `cvxctl apply --file` of large provider files against the sandbox,
# beside the Go reference program doing the same work (read the file, decode
# it once into typed records, send the JSON in one call), both on the
# sandbox's Unix socket, and reports the peak memory of each.
#
#   scripts/bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]
#
# BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
# src/sandbox/cvxctl-sandbox); APPLYGO is the reference program. SIZES are
# file sizes in MB (default "1 10 50"), each written three ways with the same
# routers and services: YAML, TOML, and YAML written as a template (a few
# lines of `range` and `printf` that expand to that size; the reference
# expands it too, with -template). RUNS is how many interleaved rounds
# hyperfine makes (default 10).
#
# Beside cvxctl stand the reference with its default YAML library and, for
# the YAML forms, with "-yaml v2". The default library slows down faster
# than the file grows (26 s at 10 MB, more than 17 minutes at 50 MB): past
# SLOW_MB megabytes (default 10) the YAML forms are compared with "-yaml v2"
# only. Each line of the summary gives the median wall time and the peak
# resident memory (one run of each command under /usr/bin/time), the ratios
# the tool aims at (wall time at most 0.5 x and memory at most 1 x the
# default reference's), and cvxctl's peak memory over the size of the text
# it decodes (at most 3 x).
set -euo pipefail

# shellcheck source=scripts/bench_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_programs "${1:?usage: bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]}"
applygo=${2:?usage: bench_apply.sh BUILD_DIR APPLYGO [SIZES] [RUNS]}
sizes=${3:-1 10 50}
runs=${4:-10}
slow_mb=${SLOW_MB:-10}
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
# The same document as a template of a few lines.
with open(base + "t.yaml", "w") as f:
    f.write(f"""http:
  routers:
{{{{- range $i := until {n} }}}}
    r{{{{ $i }}}}:
      rule: "PathPrefix(`/p{{{{ $i }}}}`)"
      service: s{{{{ $i }}}}
      entryPoints: [web, websecure]
      priority: {{{{ add (mod $i 100) 1 }}}}
{{{{- end }}}}
  services:
{{{{- range $i := until {n} }}}}
    {{{{ printf "s%d" $i }}}}:
      loadBalancer:
        servers:
          - url: {{{{ printf "%q" (printf "http://127.0.0.1:%d" (add 8000 (mod $i 1000))) }}}}
        passHostHeader: true
{{{{- end }}}}
""")
PY
}

peak() {  # peak COMMAND...: "SECONDS KIB" of one run
  /usr/bin/time -f '%e %M' -o peak.out "$@" >/dev/null 2>&1
  cat peak.out
}

sock=unix:$work/cvx.sock
summary=()
for mb in $sizes; do
  generate "$mb" "p$mb"
  for file in "p$mb.yaml" "p$mb.toml" "p${mb}t.yaml"; do
    template=()
    [[ $file == *t.yaml ]] && template=(-template)
    # The size of the text decoded: a template expands to the YAML file.
    decoded=$(stat -c %s "$file")
    [[ ${#template[@]} -gt 0 ]] && decoded=$(stat -c %s "p$mb.yaml")
    echo "== $file ($(stat -c %s "$file") bytes, $decoded decoded)"
    cmds=(-n cvxctl "$cvxctl apply --file $file --socket $work/cvx.sock")
    default=1
    if [[ $file == *.yaml ]]; then
      default=$(/usr/bin/python3 -c "print(int(float('$mb') <= float('$slow_mb')))")
      cmds+=(-n applygo-v2 "$applygo ${template[*]} -yaml v2 -send $sock $file")
    fi
    [[ $default == 1 ]] && cmds+=(-n applygo "$applygo ${template[*]} -send $sock $file")
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$file.json" "${cmds[@]}"
    c_peak=$(peak "$cvxctl" apply --file "$file" --socket "$work/cvx.sock")
    g_peak="0 0"
    [[ $default == 1 ]] && g_peak=$(peak "$applygo" "${template[@]}" -send "$sock" "$file")
    v_peak="0 0"
    [[ $file == *.yaml ]] && v_peak=$(peak "$applygo" "${template[@]}" -yaml v2 -send "$sock" "$file")
    # shellcheck disable=SC2086 # each peak is two words
    summary+=("$(/usr/bin/python3 - "$file.json" "$file" "$decoded" $c_peak $g_peak $v_peak <<'PY'
import json, sys
results = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
name, decoded = sys.argv[2], int(sys.argv[3])
_, c_mem, _, g_mem, _, v_mem = map(float, sys.argv[4:10])
c = results["cvxctl"]
line = f"{name:>12}: cvxctl {c*1000:8.1f} ms {c_mem/1024:7.1f} MiB ({c_mem*1024/decoded:4.1f} x the text)"
if "applygo" in results:
    g = results["applygo"]
    line += (f" | applygo {g*1000:8.1f} ms {g_mem/1024:7.1f} MiB: wall {c/g:.2f} x (<= 0.5),"
             f" memory {c_mem/g_mem:.2f} x (<= 1)")
else:
    line += " | applygo not run"
if "applygo-v2" in results:
    v = results["applygo-v2"]
    line += f" | -yaml v2 {v*1000:8.1f} ms {v_mem/1024:7.1f} MiB: wall {c/v:.2f} x, memory {c_mem/v_mem:.2f} x"
print(line)
PY
)")
  done
done
printf '%s\n' "${summary[@]}"
