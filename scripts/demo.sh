#!/usr/bin/env bash
# Sets everything up, builds the release programs and runs a short tour of
# cvxctl against a local sandbox controller, printing each command it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-release -DCMAKE_BUILD_TYPE=Release -DCVX_TESTS=OFF -DCVX_STATIC=ON

root=$(pwd)
cvxctl="$root/build-release/src/cmd/cvxctl/cvxctl"
sandbox="$root/build-release/src/sandbox/cvxctl-sandbox"

work=$(mktemp -d)
sandbox_pid=
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A throw-away configuration directory: nothing of the operator's is touched.
export CORVANIX_HOME="$work/config"
cd "$work"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

say() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
# Runs cvxctl with the given words and shows them as an operator types them.
cvx() {
  say "cvxctl $*"
  "$cvxctl" "$@"
}

cvx version

# Prepare an on-premise cluster on loopback: CA, credentials, profile, bundle.
cvx setup --onpremise.hosts 127.0.0.1 --onpremise.port "$port" --output bundle.zip

# Start a local controller with the bundle, as the cluster's controllers would.
say "cvxctl-sandbox --bundle bundle.zip --listen 127.0.0.1:$port --socket sandbox.sock --data data --proxies 2 &"
"$sandbox" --bundle "$work/bundle.zip" --listen "127.0.0.1:$port" --socket "$work/sandbox.sock" \
  --data "$work/data" --proxies 2 >"$work/sandbox.out" 2>"$work/sandbox.log" &
sandbox_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on' "$work/sandbox.out" 2>/dev/null && break
  sleep 0.1
done

cvx get nodes
cvx get nodes --format json

# A certificate for the proxies to serve.
say "openssl req -x509 ... -subj /CN=demo.example.com"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
  -keyout "$work/demo.key" -out "$work/demo.crt" -subj "/CN=demo.example.com" \
  -addext "subjectAltName=DNS:demo.example.com,DNS:www.demo.example.com" 2>/dev/null
cvx create tls-cert --cert demo.crt --key demo.key
cvx get tls-certs

# Routing for the proxies: a provider file with a template action.
say "cat routes.yaml"
cat >"$work/routes.yaml" <<'ROUTES' && cat "$work/routes.yaml"
http:
  routers:
    {{ printf "%s-%s" "demo" "web" }}:
      rule: Host(`demo.example.com`)
      service: demo
  services:
    demo:
      loadBalancer:
        servers:
          - url: http://127.0.0.1:8080
ROUTES
# What the file would change on the cluster first; like diff, status 1 means changes.
cvx apply --diff --file routes.yaml || [ $? -eq 1 ]
cvx apply --file routes.yaml
cvx get cpc

# New client credentials from the cluster, printed as a profile and imported
# on another workstation (here: another configuration directory). The
# profile keeps the name of the cluster that issued it, the name its
# controllers' certificate carries (server.default), so it is imported where
# no profile of that name exists yet, and then reaches the cluster over TLS.
laptop() {
  say "CORVANIX_HOME=laptop cvxctl $*"
  CORVANIX_HOME="$work/laptop" "$cvxctl" "$@"
}
say "cvxctl create credentials --socket sandbox.sock --swarm.hosts 127.0.0.1 --swarm.port $port > laptop.yaml"
"$cvxctl" create credentials --socket "$work/sandbox.sock" \
  --swarm.hosts 127.0.0.1 --swarm.port "$port" >"$work/laptop.yaml"
laptop cluster import --file laptop.yaml
laptop cluster get
laptop get nodes

# A Kubernetes cluster beside it, and the start of its installation stream.
mkdir -p "$work/kube"
printf 'apiVersion: v1\n' >"$work/kube/config"
cvx setup --cluster kube --kubernetes --kubernetes.kubeconfig kube/config --output kube-bundle.zip
say "cvxctl setup gen --cluster kube --bundle kube-bundle.zip --controllers 3 --proxies 2 --mesh > kube.yaml; head -n 40 kube.yaml"
"$cvxctl" setup gen --cluster kube --bundle kube-bundle.zip --controllers 3 --proxies 2 --mesh >"$work/kube.yaml"
head -n 40 "$work/kube.yaml"
