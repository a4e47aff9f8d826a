#!/usr/bin/env bash
# Builds the tests that run threads of their own with ThreadSanitizer and runs
# them: call contexts and their cancellation, the signal thread, the sandbox
# and the client's calls against it. Run scripts/setup.sh once first (it
# installs the packages).
#
#   scripts/tsan.sh [BUILD_DIR] [extra cmake arguments...]   (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-tsan}"
shift || true
targets=(base_test cli_test sandbox_state_test client_test)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVX_TSAN=ON -DCVX_TESTS=ON \
  "$@" >/dev/null
ninja -C "$build_dir" "${targets[@]}"
# Only the targets above are built, so only their tests are discovered.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
