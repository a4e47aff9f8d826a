# shellcheck shell=bash
# What the benchmark scripts (scripts/bench_*.sh) open with; they source it
# after `set -euo pipefail`, before they change folder:
#
#   bench_programs BUILD_DIR
#       sets $build (the folder, absolute), $cvxctl and $sandbox (the
#       release build's programs).
#   bench_require PROGRAM...
#       stops with "missing PROGRAM" unless each one can be run.
#   bench_workdir
#       makes a fresh work folder $work, enters it and points CORVANIX_HOME
#       inside it; on exit every process in $pids is stopped and the folder
#       removed.
#   bench_wait_for FILE TEXT [SECONDS]
#       waits up to SECONDS (60) for TEXT to appear in FILE; else stops,
#       showing FILE.
#   bench_sandbox SECONDS ARGUMENT...
#       starts the sandbox with the arguments in the work folder (its
#       standard output in sandbox.out, its errors in sandbox.err), adds it to
#       $pids, sets $sandbox_pid, and waits up to SECONDS for it to listen.

# The variables are for the script that sources this file.
# shellcheck disable=SC2034
bench_programs() {
  build=$(cd "$1" && pwd)
  cvxctl=$build/src/cmd/cvxctl/cvxctl
  sandbox=$build/src/sandbox/cvxctl-sandbox
}

bench_require() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || { echo "missing $p" >&2; exit 1; }
  done
}

pids=()
bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

bench_workdir() {
  work=$(mktemp -d)
  trap bench_cleanup EXIT
  cd "$work" || exit 1
  export CORVANIX_HOME=$work/home
}

bench_wait_for() {
  local _
  for _ in $(seq $((${3:-60} * 10))); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  cat "$1" >&2
  exit 1
}

bench_sandbox() {
  local seconds=$1
  shift
  "$sandbox" "$@" >sandbox.out 2>sandbox.err &
  sandbox_pid=$!
  pids+=("$sandbox_pid")
  bench_wait_for sandbox.out "listening on" "$seconds"
}
