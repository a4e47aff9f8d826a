#!/usr/bin/env bash
# Sets everything up, builds the release programs and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-release -DCMAKE_BUILD_TYPE=Release -DCVX_TESTS=OFF -DCVX_STATIC=ON
bin=build-release/src/cmd/cvxctl/cvxctl
if [ -x "$bin" ]; then
  set -x
  "$bin" --help
  "$bin" version
else
  echo "cvxctl is not built yet"
fi
