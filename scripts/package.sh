#!/usr/bin/env bash
# Builds the Debian package of cvxctl from a release build with static
# programs (build-package/cvxctl_VERSION_ARCH.deb), then checks it: that
# cvxctl loads no shared object but the C library's (scripts/check_static.sh),
# its contents (dpkg-deb --contents), that the C library is its only dependency,
# and an installation with dpkg that runs the installed cvxctl and is removed
# again. The check installs into this machine: it refuses to run where a
# cvxctl package is installed already, and --no-install skips it.
#
#   scripts/package.sh [--no-install] [extra cmake arguments, e.g. -DCVX_VERSION=1.2.0]
set -euo pipefail
cd "$(dirname "$0")/.."

install_check=1
if [ "${1-}" = --no-install ]; then
  install_check=0
  shift
fi

build=build-package
scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release -DCVX_TESTS=OFF -DCVX_STATIC=ON "$@"
# cvxctl loads no shared object but the C library.
scripts/check_static.sh "$build/src/cmd/cvxctl/cvxctl"
rm -f "$build"/cvxctl_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/cvxctl_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one package in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $deb"

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for path in ./usr/bin/cvxctl ./usr/bin/cvxctl-sandbox \
  ./usr/share/bash-completion/completions/cvxctl \
  ./usr/share/zsh/vendor-completions/_cvxctl \
  ./usr/share/fish/vendor_completions.d/cvxctl.fish \
  ./usr/share/man/man1/cvxctl.1; do
  grep -q " $path\$" <<<"$contents" || fail "$path is missing from the package"
done

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Only the C library: "libc6 (>= X)", nothing else.
if ! [[ $depends =~ ^libc6(\ \([^\)]*\))?$ ]]; then
  fail "the programs need more than the C library: $depends"
fi

if ((install_check == 0)); then
  exit 0
fi
if dpkg-query -W -f='${Status}' cvxctl 2>/dev/null | grep -q "install ok installed"; then
  fail "a cvxctl package is installed already; not replacing it (use --no-install)"
fi
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
cleanup() { "${sudo_cmd[@]}" dpkg -r cvxctl >/dev/null || true; }
trap cleanup EXIT
"${sudo_cmd[@]}" dpkg -i "$deb"
/usr/bin/cvxctl version
[ "$(/usr/bin/cvxctl version)" = "$("$build"/src/cmd/cvxctl/cvxctl version)" ] ||
  fail "the installed cvxctl prints another version than the build"
/usr/bin/cvxctl --help >/dev/null
[ -f /usr/share/bash-completion/completions/cvxctl ] || fail "the bash completion was not installed"
echo "package installed, run and removed: ok"
