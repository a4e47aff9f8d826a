#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing
# ones), then configures and builds into the given build folder.
#
#   scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
#
# $CVX_BUILD_TARGETS, when set, names the ninja targets to build instead of
# all (scripts/fuzz.sh builds its targets only).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libssl-dev openssl libnghttp2-dev
  libyaml-cpp-dev libyaml-dev libtomlplusplus-dev nlohmann-json3-dev
  libarchive-dev libboost-dev libre2-dev
  unzip tar time hyperfine
  docker.io
  bash-completion zsh fish man-db groff-base tmux
  dpkg-dev file lintian
  liblzma-dev libbz2-dev zlib1g-dev nettle-dev libzstd-dev libnghttp2-dev
  python3 python3-yaml python3-toml clang-format
  clang-19 libclang-rt-19-dev lld
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
ninja -C "$build_dir" ${CVX_BUILD_TARGETS:-}
