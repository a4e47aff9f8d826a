#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; build folder build-fuzz, or $CVX_FUZZ_BUILD_DIR)
# and runs each for SECONDS (default 60) on one core, one after the other,
# seeded from the test fixtures. The corpus grows in a temporary folder, never
# in the tree; inputs that crash, leak, time out or exceed the memory limit
# are kept under BUILD/fuzz-artifacts/TARGET/ and listed at the end. Prints the
# executions per target; fails when any target found something.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# An input that runs longer than CVX_FUZZ_TIMEOUT seconds (default 10) counts
# as a hang; libFuzzer measures wall time, so raise it when the machine is
# busy with other work. CVX_FUZZ_RUNS=N also ends a target after N
# executions, whichever comes first.
#
# A crashing input, once mended, goes to src/fuzz/testdata/TARGET/, which the
# test suite replays (fuzz_replay_test).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${CVX_FUZZ_BUILD_DIR:-build-fuzz}"
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(flag env labels yaml toml profile template_lex template_parse template_exec tar zip
    json_decode pem kubeconfig kube_status exec_credential kube_pods websocket spdy docker_json
    api_response peer_text yaml_anchors toml_keys json_reencode)
fi

# CVX_FUZZ_SKIP_BUILD=1 runs what is built already.
if [ -z "${CVX_FUZZ_SKIP_BUILD:-}" ]; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  CVX_BUILD_TARGETS=fuzz_targets scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-19 -DCVX_FUZZ=ON -DCVX_TESTS=OFF "${launcher[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

# Seeds: the fixtures of the tests, and a few small documents of each kind.
seed() {  # seed TARGET FILE...
  mkdir -p "$work/corpus/$1"
  local target="$1"
  shift
  local f
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$work/corpus/$target/"; done
  return 0
}
text() {  # text TARGET NAME CONTENT
  mkdir -p "$work/corpus/$1"
  printf '%b' "$3" >"$work/corpus/$1/$2"
}

seed yaml src/config/proxy/testdata/*.yaml
for f in src/config/proxy/testdata/*.yaml; do
  mkdir -p "$work/corpus/toml" "$work/corpus/json_decode"
  "$py" -c 'import sys, yaml, toml; print(toml.dumps(yaml.safe_load(open(sys.argv[1]))))' "$f" \
    >"$work/corpus/toml/$(basename "$f" .yaml).toml" || true
  "$py" -c 'import sys, yaml, json; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' "$f" \
    >"$work/corpus/json_decode/$(basename "$f" .yaml).json" || true
done
seed json_decode src/template/testdata/provider_routers.json
seed yaml_anchors src/config/proxy/testdata/*.yaml
text yaml_anchors anchors.yaml 'base: &b {rule: "Host(`a`)", service: s}\nr1: *b\nr2: &l [*b, *b]\nr3: [*l, *l]\nm: {<<: *b, k: v}\n'
text yaml_anchors bomb.yaml 'a0: &a0 [x, x, x]\na1: &a1 [*a0, *a0, *a0]\na2: &a2 [*a1, *a1, *a1]\na3: [*a2, *a2]\n'
text yaml_anchors self.yaml 'http: &a\n  routers: *a\n'
seed toml_keys "$work/corpus/toml"/*.toml
text toml_keys dotted.toml '[a.b."c.d".e]\nx.y.z = 1\n[[a.b.l]]\n"q".\x27r\x27.s = "t.u"\nf = 1.5\n'
text toml_keys inline.toml 't = {a.b = 1, c = {d.e = [1, {f.g = 2}]}}\n'
seed json_reencode "$work/corpus/json_decode"/*.json src/template/testdata/provider_routers.json
text json_reencode nested.json '{"a": [[[{"b": [1, 2.5e300, -0, "\\u00e9\\ud83d\\ude00"]}]]], "c": null}'
for t in template_lex template_parse template_exec; do
  seed "$t" src/template/testdata/*.tmpl
  find src/cmd/cvxctl/setup/templates -type f -size -16k -exec cp {} "$work/corpus/$t/" \; 2>/dev/null || true
done
text profile onpremise.yaml 'cluster_name: prod\ntls:\n  ca: |\n    -----BEGIN CERTIFICATE-----\n    MIIB\n    -----END CERTIFICATE-----\nonPremise:\n  hosts: [127.0.0.1, "::1"]\n  port: 55055\n'
text profile kubernetes.yaml 'cluster_name: k\nkubernetes:\n  namespace: corvanix\n  kubeconfig: /nonexistent\n'
text profile config.yaml 'cluster: prod\n'
text flag args '--entrypoints.web.address=:80\0--log.level=DEBUG\0--providers.file.filename=a.yaml\0--api'
text env vars 'CORVANIX_LOG_LEVEL=DEBUG\nCORVANIX_ENTRYPOINTS_WEB_ADDRESS=:80\nCORVANIX_API=true'
text labels labels 'corvane.log.level=DEBUG\ncorvane.entrypoints.web.address=:80\ncorvane.api=true\ncorvane.api.dashboard=false'
mkdir -p "$work/files" "$work/corpus/tar" "$work/corpus/zip"
cp src/config/proxy/testdata/*.yaml "$work/files/"
tar -C "$work/files" -cf "$work/corpus/tar/seed.tar" .
"$py" -m zipfile -c "$work/corpus/zip/seed.zip" "$work/files"/*.yaml
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/corpus/pem"
{ cat "$work/cert.pem"; printf '\0'; cat "$work/key.pem"; } >"$work/corpus/pem/pair"
text kubeconfig config 'apiVersion: v1\nkind: Config\ncurrent-context: c\nclusters:\n- name: k\n  cluster:\n    server: https://127.0.0.1:6443\n    certificate-authority-data: TUlJQg==\nusers:\n- name: u\n  user:\n    token: t\n    exec:\n      command: x\n      apiVersion: client.authentication.k8s.io/v1beta1\ncontexts:\n- name: c\n  context:\n    cluster: k\n    user: u\n    namespace: n\n'
text exec_credential credential '\x01{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t","expirationTimestamp":"2026-01-02T03:04:05Z","clientCertificateData":"c","clientKeyData":"k"}}'
text kube_status status '\x94\x01{"kind":"Status","apiVersion":"v1","status":"Failure","message":"pods \\"x\\" not found","reason":"NotFound","code":404}'
text kube_pods pods '{"kind":"PodList","items":[{"metadata":{"name":"controller-0","labels":{"app":"corvanix"}},"status":{"phase":"Running"}}]}'
text docker_json nodes '[{"ID":"abc","Spec":{"Role":"manager"}},{"ID":"def"}]'
text docker_json error '{"message":"This node is not a swarm manager."}'
text peer_text escapes 'node \x1b[2J\xc2\x9b\xff "gone"\n\tnext'
# Control API answers: the server's HTTP/2 frames for a GetNodes call.
"$py" - "$work/corpus/api_response" <<'EOF'
import os, struct, sys
out = sys.argv[1]
def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload
def lit(name, value):  # literal header field without indexing, new name, no Huffman
    n, v = name.encode(), value.encode()
    return b"\x00" + bytes([len(n)]) + n + bytes([len(v)]) + v
def field(num, value):
    if isinstance(value, bool):
        return bytes([num << 3, 1 if value else 0])
    return bytes([num << 3 | 2, len(value)]) + value
def node(*texts, leader=False):
    body = b"".join(field(i + 1, t.encode()) for i, t in enumerate(texts))
    return body + (field(9, True) if leader else b"")
nodes = [node("controller-1", "sandbox-controller-1", "", "Ready", "", "controller", "127.0.0.1", "reachable", leader=True),
         node("proxy-1", "sandbox-proxy-1", "", "Ready", "", "proxy")]
message = b"".join(field(1, n) for n in nodes)
settings = frame(4, 0, 0)
headers = frame(1, 4, 1, b"\x88" + lit("content-type", "application/grpc"))
data = frame(0, 0, 1, b"\x00" + struct.pack(">I", len(message)) + message)
ok = frame(1, 5, 1, lit("grpc-status", "0"))
seeds = {
    "nodes": settings + headers + data + ok,
    "split": settings + headers + frame(0, 0, 1, data[9:20]) + frame(0, 0, 1, data[20:]) + ok,
    "failed": settings + headers + frame(1, 5, 1, lit("grpc-status", "13") + lit("grpc-message", "bad %E2%9C%93 message")),
    "trailers-only": settings + frame(1, 5, 1, b"\x88" + lit("content-type", "application/grpc") + lit("grpc-status", "5")),
    "http": settings + frame(1, 5, 1, b"\x8d" + lit("content-type", "text/html")),
    "reset": settings + headers + frame(3, 0, 1, struct.pack(">I", 7)),
    "goaway": settings + frame(7, 0, 0, struct.pack(">II", 0, 0) + b"bye"),
    "ping": settings + frame(6, 0, 0, b"12345678") + headers + data + ok,
}
os.makedirs(out, exist_ok=True)
for name, body in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(body)
EOF
text websocket frames '\x82\x03\x00\x50\x00\x82\x06\x00\x50\x00abc\x82\x04\x01\x50\x00e\x88\x02\x03\xe8'
text spdy frames '\x00\x00\x00\x01\x01\x00\x00\x03abc\x80\x03\x00\x06\x00\x00\x00\x04\x00\x00\x00\x01'

status=0
summary=()
for t in "${targets[@]}"; do
  program="$build/src/fuzz/fuzz_$t"
  artifacts="$build/fuzz-artifacts/$t"
  mkdir -p "$artifacts" "$work/corpus/$t"
  log="$build/fuzz-artifacts/$t.log"
  echo "== $t: ${seconds}s"
  # Memory: a single allocation above 2 GiB is a finding (-malloc_limit_mb);
  # that is how an unbounded read shows. The resident limit is higher because
  # AddressSanitizer's quarantine of freed blocks makes the resident size of a
  # long run grow by hundreds of megabytes per million inputs in the YAML
  # targets (1.6 GB after 2.4 million for the profile reader), which stay near
  # 50 MB with the quarantine off. It catches what piles up by the gigabyte.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" -max_total_time="$seconds" -runs="${CVX_FUZZ_RUNS:--1}" -rss_limit_mb=6144 -malloc_limit_mb=2048 -timeout="${CVX_FUZZ_TIMEOUT:-10}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work/corpus/$t" >"$log" 2>&1 || status=1
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  found="$(find "$artifacts" -type f | sort)"
  summary+=("$t: $runs executions")
  if [ -n "$found" ]; then
    status=1
    summary+=("$(printf '  found: %s\n' $found)")
    grep -m3 -E 'ERROR: |runtime error|SUMMARY' "$log" || true
  fi
done
echo "== executions per target"
printf '%s\n' "${summary[@]}"
exit "$status"
