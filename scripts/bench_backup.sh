#!/usr/bin/env bash
# Times `cvxctl backup` and `cvxctl restore` of large archives over mutual TLS
# on loopback, beside a plain TLS copy of the same bytes with openssl
# s_server / s_client followed by `sync` (cvxctl flushes the file it writes
# to disk), with the peak resident memory of each.
#
#   scripts/bench_backup.sh BUILD_DIR [SIZES] [RUNS] [SLOW_RATE]
#
# BUILD_DIR holds a release build (src/cmd/cvxctl/cvxctl and
# src/sandbox/cvxctl-sandbox). SIZES is a comma-separated list of the
# generated content the sandbox adds to its backup (default 512MiB,2047MiB:
# about 2 GiB, the most a message carries);
# RUNS how often each side runs (default 3). Prints, per run, the wall time
# and the peak resident memory of the copying process (cvxctl, or s_client),
# then per size the best of each side and the ratios the tool aims at: peak
# memory at most 64 MiB whatever the archive's size, backup wall time at
# most 1.2 x the plain TLS copy. The sandbox builds the archive on the first
# backup and keeps it until its state changes: the first run also times that
# build, the later ones the transfer alone.
#
# Then one backup of the first size goes through a relay that forwards at
# SLOW_RATE bytes a second (default 12000000, unless 0): a transfer far
# longer than the command's 30 seconds, which must complete.
set -euo pipefail

# shellcheck source=scripts/bench_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

bench_programs "${1:?usage: bench_backup.sh BUILD_DIR [SIZES] [RUNS] [SLOW_RATE]}"
sizes=${2:-512MiB,2047MiB}
runs=${3:-3}
slow_rate=${4:-12000000}
bench_require "$cvxctl" "$sandbox" /usr/bin/time openssl unzip

bench_workdir

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# measure LABEL COMMAND...: runs the command under /usr/bin/time and prints
# "LABEL seconds kib".
measure() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null
  echo "$label $(cat time.out)"
}

# The cluster: credentials, the controllers' bundle and the profile.
port=$(free_port)
"$cvxctl" setup --cluster bench --onpremise.hosts 127.0.0.1 --onpremise.port "$port" \
  --output bundle.zip >/dev/null

# The same mutual TLS for openssl: the bundle's server certificate, and a
# client certificate signed by the cluster's CA.
unzip -q -o bundle.zip ca.crt ca.key srv.crt srv.key
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=client.bench \
  -keyout client.key -out client.csr 2>/dev/null
openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
  -out client.crt 2>/dev/null

summary=()
IFS=, read -ra size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  echo "== $size"
  rm -rf data www
  # The sandbox generates the content before it listens.
  bench_sandbox 600 --bundle bundle.zip --listen "127.0.0.1:$port" --data data --backup-size "$size"

  results=()
  for i in $(seq "$runs"); do
    rm -f backup.tar
    line=$(measure backup "$cvxctl" backup --cluster bench --output backup.tar)
    echo "run $i: $line"
    results+=("$line")
  done
  archive_bytes=$(stat -c %s backup.tar)
  for i in $(seq "$runs"); do
    line=$(measure restore "$cvxctl" restore --cluster bench --backup backup.tar --force)
    echo "run $i: $line"
    results+=("$line")
  done
  kill "$sandbox_pid"
  wait "$sandbox_pid" 2>/dev/null || true

  # The plain copy serves the very archive cvxctl saved, as a file over HTTP
  # inside TLS (s_server -WWW), and s_client writes it to disk, then syncs.
  mkdir -p www
  mv backup.tar www/
  tls_port=$(free_port)
  (cd www && exec openssl s_server -quiet -WWW -accept "$tls_port" -cert ../srv.crt \
    -key ../srv.key -CAfile ../ca.crt -Verify 1 >../s_server.out 2>&1) &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break
    sleep 0.1
  done
  for i in $(seq "$runs"); do
    rm -f copy.tar
    line=$(measure openssl sh -c "printf 'GET /backup.tar HTTP/1.0\r\n\r\n' | openssl s_client \
      -quiet -connect 127.0.0.1:$tls_port -servername server.bench -cert client.crt \
      -key client.key -CAfile ca.crt -verify_return_error 2>/dev/null >copy.tar && sync copy.tar")
    echo "run $i: $line"
    results+=("$line")
  done
  copied=$(stat -c %s copy.tar)
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  rm -f copy.tar
  if ((copied < archive_bytes)); then
    echo "the plain copy received $copied of $archive_bytes bytes" >&2
    exit 1
  fi

  summary+=("$(printf '%s\n' "${results[@]}" | /usr/bin/python3 -c '
import sys
archive = int(sys.argv[1])
best = {}
for line in sys.stdin:
    label, secs, kib = line.split()
    secs, kib = float(secs), int(kib)
    b = best.get(label)
    best[label] = (min(secs, b[0]), min(kib, b[1])) if b else (secs, kib)
b, r, o = best["backup"], best["restore"], best["openssl"]
mib = lambda kib: kib / 1024
print(f"archive {archive / 2**20:.1f} MiB:")
print(f"  cvxctl backup:       {b[0]:.2f} s, peak {mib(b[1]):.0f} MiB (goal <= 64)")
print(f"  cvxctl restore:      {r[0]:.2f} s, peak {mib(r[1]):.0f} MiB (goal <= 64)")
print(f"  TLS copy + sync:     {o[0]:.2f} s, peak {mib(o[1]):.0f} MiB")
print(f"  backup / copy wall:  {b[0] / o[0]:.2f} (goal <= 1.2)")
' "$archive_bytes")")
done

if ((slow_rate > 0)); then
  # A profile that reaches the same sandbox through the throttled relay.
  size=${size_list[0]}
  rm -rf data
  bench_sandbox 600 --bundle bundle.zip --listen "127.0.0.1:$port" --data data --backup-size "$size"
  relay_port=$(free_port)
  /usr/bin/python3 - "$relay_port" "$port" "$slow_rate" >relay.out 2>&1 <<'PY' &
import socket, sys, threading, time
listen, target, rate = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def pump(src, dst, limit):
    tick, start, sent = 0.01, time.monotonic(), 0
    while True:
        data = src.recv(min(65536, max(1, int(rate * tick))) if limit else 65536)
        if not data:
            dst.shutdown(socket.SHUT_WR)
            return
        dst.sendall(data)
        sent += len(data)
        if limit:
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
srv = socket.create_server(("127.0.0.1", listen))
print("listening", flush=True)
while True:
    c, _ = srv.accept()
    s = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pump, args=(s, c, True), daemon=True).start()
    threading.Thread(target=pump, args=(c, s, False), daemon=True).start()
PY
  pids+=($!)
  bench_wait_for relay.out listening
  sed "s/port: $port\$/port: $relay_port/" "$CORVANIX_HOME/bench.yaml" >"$CORVANIX_HOME/slow.yaml"
  grep -q "port: $relay_port" "$CORVANIX_HOME/slow.yaml" || {
    echo "cannot point the profile at the relay" >&2
    exit 1
  }
  rm -f slow.tar
  line=$(measure slow "$cvxctl" backup --cluster slow --output slow.tar)
  read -r _ secs kib <<<"$line"
  summary+=("backup of $size at $slow_rate B/s: $secs s, peak $((kib / 1024)) MiB, $(stat -c %s slow.tar) bytes saved")
fi

echo
printf '%s\n' "${summary[@]}"
