#!/usr/bin/env bash
# Times `cvxctl backup` of a large archive over mutual TLS on loopback, beside
# a plain TLS copy of the same bytes with openssl s_server / s_client.
#
#   scripts/bench_backup.sh BUILD_DIR [SIZE] [RUNS]
#
# BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
# src/sandbox/cvxctl-sandbox). SIZE is the generated content the sandbox adds
# to its backup (default 512MiB); RUNS how often each side runs (default 3).
# Prints, per run, the wall time and the peak resident memory of the copying
# process (cvxctl, or s_client), then the best of each side and the ratios
# the tool aims at: peak memory at most 2 x the archive, wall time at most
# 2 x the plain TLS copy. The sandbox builds the archive on the first backup
# and keeps it until its state changes: the first run also times that build,
# the later ones the transfer alone.
set -euo pipefail

build=$(cd "${1:?usage: bench_backup.sh BUILD_DIR [SIZE] [RUNS]}" && pwd)
size=${2:-512MiB}
runs=${3:-3}
cvxctl=$build/src/cmd/cvxctl/cvxctl
sandbox=$build/src/sandbox/cvxctl-sandbox
for p in "$cvxctl" "$sandbox" /usr/bin/time openssl unzip; do
  command -v "$p" >/dev/null || { echo "missing $p" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export CORVANIX_HOME=$work/home

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for() {  # FILE TEXT: waits up to 60 s for TEXT to appear in FILE
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  cat "$1" >&2
  exit 1
}

# measure LABEL COMMAND...: runs the command under /usr/bin/time and prints
# "LABEL seconds kib".
measure() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null
  echo "$label $(cat time.out)"
}

# The cluster: credentials, the controllers' bundle and the profile, then
# the sandbox serving them with mutual TLS.
port=$(free_port)
"$cvxctl" setup --cluster bench --onpremise.hosts 127.0.0.1 --onpremise.port "$port" \
  --output bundle.zip >/dev/null
"$sandbox" --bundle bundle.zip --listen "127.0.0.1:$port" --data data --backup-size "$size" \
  >sandbox.out 2>sandbox.err &
pids+=($!)
wait_for sandbox.out "listening on"

# The same mutual TLS for openssl: the bundle's server certificate, and a
# client certificate signed by the cluster's CA.
unzip -q -o bundle.zip ca.crt ca.key srv.crt srv.key
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=client.bench \
  -keyout client.key -out client.csr 2>/dev/null
openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
  -out client.crt 2>/dev/null

results=()
for i in $(seq "$runs"); do
  rm -f backup.tar
  line=$(measure cvxctl "$cvxctl" backup --cluster bench --output backup.tar)
  echo "run $i: $line"
  results+=("$line")
done
archive_bytes=$(stat -c %s backup.tar)

# The plain copy serves the very archive cvxctl saved, as a file over HTTP
# inside TLS (s_server -WWW), and s_client writes it to disk as cvxctl does.
mkdir -p www
mv backup.tar www/
tls_port=$(free_port)
(cd www && exec openssl s_server -quiet -WWW -accept "$tls_port" -cert ../srv.crt \
  -key ../srv.key -CAfile ../ca.crt -Verify 1 >../s_server.out 2>&1) &
pids+=($!)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break
  sleep 0.1
done
for i in $(seq "$runs"); do
  rm -f copy.tar
  line=$(measure openssl sh -c "printf 'GET /backup.tar HTTP/1.0\r\n\r\n' | openssl s_client \
    -quiet -connect 127.0.0.1:$tls_port -servername server.bench -cert client.crt \
    -key client.key -CAfile ca.crt -verify_return_error 2>/dev/null >copy.tar")
  echo "run $i: $line"
  results+=("$line")
done
copied=$(stat -c %s copy.tar)
if ((copied < archive_bytes)); then
  echo "the plain copy received $copied of $archive_bytes bytes" >&2
  exit 1
fi

printf '%s\n' "${results[@]}" | /usr/bin/python3 -c '
import sys
archive = int(sys.argv[1])
best = {}
for line in sys.stdin:
    label, secs, kib = line.split()
    secs, kib = float(secs), int(kib)
    b = best.get(label)
    best[label] = (min(secs, b[0]), min(kib, b[1])) if b else (secs, kib)
c, o = best["cvxctl"], best["openssl"]
mib = lambda kib: kib / 1024
print(f"archive: {archive / 2**20:.1f} MiB")
print(f"cvxctl backup:    {c[0]:.2f} s, peak {mib(c[1]):.0f} MiB")
print(f"plain TLS copy:   {o[0]:.2f} s, peak {mib(o[1]):.0f} MiB")
print(f"wall time ratio:  {c[0] / o[0]:.2f} (goal <= 2)")
print(f"peak / archive:   {c[1] * 1024 / archive:.2f} (goal <= 1.2)")
' "$archive_bytes"
