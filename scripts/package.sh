#!/usr/bin/env bash
# Builds the two Debian packages from one release build with every library
# but the C library linked in, cvxctl_VERSION_ARCH.deb (the tool, its completion scripts and
# manual pages) and cvxctl-sandbox_VERSION_ARCH.deb (the local controller and
# its manual page), in build-package/, and checks them:
#
# - the programs load no shared object but the C library's
#   (scripts/check_static.sh), and each package depends on the C library's
#   package only, at the version dpkg-shlibdeps computes from its program;
# - lintian reports no error and no warning but those the packages' own
#   overrides name (packaging/debian/*.lintian-overrides), and every
#   override is used;
# - the contents: stripped programs, compressed manual pages, the copyright
#   file and changelog; the debug information of each program is kept apart,
#   in build-package/debug/.build-id/ (as a debugger looks it up by build id:
#   gdb -iex 'set debug-file-directory build-package/debug' ...);
# - each package installed alone with dpkg: the installed cvxctl prints the
#   build's version and date and gets the nodes of the build's sandbox,
#   reached by a host name (localhost), `man cvxctl-apply` shows its
#   examples, the sandbox starts; then purged, leaving none of its files
#   behind.
#
# The installation step installs into this machine: it refuses to run where
# one of the packages is installed already, and --no-install skips it.
#
#   scripts/package.sh [--no-install] [extra cmake arguments, e.g. -DCVX_VERSION=1.2.0]
#
# The version, codename and build date come from git and the commit built
# (cmake/BuildInfo.cmake) unless given as such arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

install_check=1
if [ "${1-}" = --no-install ]; then
  install_check=0
  shift
fi

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

build=build-package
cmake_args="$*"
# The build settings are given afresh on every run: a value an earlier run
# was given does not linger in the cache. -g: the debug information that is
# kept apart from the packaged programs.
scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -g" \
  -DCVX_TESTS=OFF -DCVX_STATIC=ON -DCVX_INSTALL_STRIP=ON \
  -DCVX_ZSH_COMPLETION_DIR=share/zsh/vendor-completions \
  -DCVX_VERSION= -DCVX_CODENAME= -DCVX_BUILD_DATE= "$@"
cvxctl="$build/src/cmd/cvxctl/cvxctl"
sandbox="$build/src/sandbox/cvxctl-sandbox"
scripts/check_static.sh "$cvxctl" "$sandbox"

# The debug information of each program, by its build id.
rm -rf "$build/debug"
for program in "$cvxctl" "$sandbox"; do
  id=$(readelf -n "$program" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
  [ -n "$id" ] || fail "$program has no build id"
  mkdir -p "$build/debug/.build-id/${id:0:2}"
  objcopy --only-keep-debug --compress-debug-sections "$program" \
    "$build/debug/.build-id/${id:0:2}/${id:2}.debug"
done

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
shopt -s nullglob
tool_debs=("$build"/cvxctl_*.deb)
sandbox_debs=("$build"/cvxctl-sandbox_*.deb)
shopt -u nullglob
if [ "${#tool_debs[@]}" -ne 1 ] || [ "${#sandbox_debs[@]}" -ne 1 ]; then
  fail "expected one cvxctl and one cvxctl-sandbox package in $build, found: $(ls "$build"/*.deb)"
fi
tool_deb=${tool_debs[0]}
sandbox_deb=${sandbox_debs[0]}
echo "built $tool_deb and $sandbox_deb"

# Every error and warning fails, overridden tags aside; an override that
# matches nothing (the choice it explains went away) fails too.
lintian_out=$(lintian --fail-on error,warning --display-info --no-tag-display-limit \
  "$tool_deb" "$sandbox_deb" 2>&1) || {
  echo "$lintian_out" >&2
  fail "lintian reports errors or warnings"
}
echo "$lintian_out"
if grep -E '(unused|mismatched)-override' <<<"$lintian_out" >&2; then
  fail "a lintian override matches no tag"
fi
echo "lintian: no error, no warning"

# The paths of a package's files and links (not its directories).
files_of() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./#/#'; }

check_package() {
  local deb=$1 name=$2
  shift 2
  local contents depends
  dpkg-deb --info "$deb"
  contents=$(files_of "$deb")
  echo "$contents"
  [ "$(dpkg-deb --field "$deb" Package)" = "$name" ] || fail "$deb is not the package $name"
  for path in "$@" /usr/share/doc/"$name"/copyright /usr/share/doc/"$name"/changelog.gz; do
    grep -qx "$path" <<<"$contents" || fail "$path is missing from $name"
  done
  if grep -E '^/usr/share/man/.*[^z]$' <<<"$contents"; then
    fail "$name has uncompressed manual pages"
  fi
  # The C library is the one library left shared: the package needs it, at
  # least at the version of the symbols its program uses, and nothing else.
  depends=$(dpkg-deb --field "$deb" Depends)
  grep -qxE 'libc6 \(>= [0-9][0-9a-z.~+-]*\)' <<<"$depends" ||
    fail "$name should depend on libc6 (>= VERSION) only, not: ${depends:-nothing}"
  depends=$(dpkg-deb --field "$deb" Pre-Depends Recommends)
  [ -z "$depends" ] || fail "$name pre-depends on or recommends other packages: $depends"
}
check_package "$tool_deb" cvxctl /usr/bin/cvxctl \
  /usr/share/bash-completion/completions/cvxctl \
  /usr/share/zsh/vendor-completions/_cvxctl \
  /usr/share/fish/vendor_completions.d/cvxctl.fish \
  /usr/share/man/man1/cvxctl.1.gz /usr/share/man/man1/cvxctl-apply.1.gz
check_package "$sandbox_deb" cvxctl-sandbox /usr/bin/cvxctl-sandbox \
  /usr/share/man/man1/cvxctl-sandbox.1.gz
if files_of "$tool_deb" | grep -q sandbox; then fail "cvxctl holds files of the sandbox"; fi
for deb in "$tool_deb" "$sandbox_deb"; do
  dir=$(mktemp -d)
  dpkg-deb --extract "$deb" "$dir"
  for program in "$dir"/usr/bin/*; do
    file "$program" | grep -q 'pie executable.*, dynamically linked, .*, stripped$' ||
      fail "$(basename "$program") is not a stripped position-independent program: $(file -b "$program")"
  done
  rm -rf "$dir"
done

if ((install_check == 0)); then
  exit 0
fi
for name in cvxctl cvxctl-sandbox; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    fail "the package $name is installed already; not replacing it (use --no-install)"
  fi
done
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
cleanup() { "${sudo_cmd[@]}" dpkg --purge cvxctl cvxctl-sandbox >/dev/null 2>&1 || true; }
trap cleanup EXIT

# Installs the package alone, runs `check`, purges it and checks that none
# of its files is left.
install_alone() {
  local deb=$1 name=$2 check=$3 other path
  "${sudo_cmd[@]}" dpkg -i "$deb"
  for other in cvxctl cvxctl-sandbox; do
    if [ "$other" != "$name" ] && dpkg-query -W -f='${Status}' "$other" 2>/dev/null |
      grep -q "install ok"; then
      fail "installing $name installed $other too"
    fi
  done
  "$check"
  "${sudo_cmd[@]}" dpkg --purge "$name"
  while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then fail "$path is left after purging $name"; fi
  done < <(files_of "$deb")
  [ ! -e /usr/share/doc/"$name" ] || fail "/usr/share/doc/$name is left after purging $name"
  echo "$name installed alone, run and purged: ok"
}

check_tool() {
  local version built want_version deb_version
  /usr/bin/cvxctl version
  [ "$(/usr/bin/cvxctl version)" = "$("$cvxctl" version)" ] ||
    fail "the installed cvxctl prints another version than the build"
  version=$(/usr/bin/cvxctl version | sed -n 's/^Version: *//p')
  built=$(/usr/bin/cvxctl version | sed -n 's/^Built: *//p')
  # The package's version is the program's, spelled as Debian versions are.
  deb_version=$(dpkg-deb --field "$tool_deb" Version)
  want_version=$(sed -E 's/^v([0-9])/\1/; s/[^A-Za-z0-9.+~]/+/g; s/^([^0-9])/0~\1/' <<<"$version")
  [ "$deb_version" = "$want_version" ] ||
    fail "the package's version $deb_version is not the program's $version"
  # Built from a git work tree with no date given, the date is the commit's.
  if [ -z "${SOURCE_DATE_EPOCH-}" ] && ! grep -q -- '-DCVX_BUILD_DATE=.' <<<"$cmake_args" &&
    git rev-parse --verify -q HEAD >/dev/null; then
    want=$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%dT%H:%M:%SZ)
    [ "$built" = "$want" ] || fail "cvxctl version says built $built, the commit is of $want"
    [[ $version != dev ]] || fail "cvxctl version says dev in a git work tree"
  fi
  /usr/bin/cvxctl --help >/dev/null
  get_nodes_by_name
  page=$(MANWIDTH=100 man cvxctl-apply 2>&1) || fail "man cvxctl-apply failed: $page"
  grep -q '^EXAMPLES' <<<"$page" || fail "man cvxctl-apply has no EXAMPLES: $page"
  grep -q '^ *cvxctl apply --file ' <<<"$page" || fail "man cvxctl-apply shows no apply command"
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' <<<"$page"
  bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion cvxctl' ||
    fail "bash-completion does not load the completion of cvxctl"
}

# The installed cvxctl gets the nodes of a sandbox (the build's) whose
# address it is given as "localhost": the name is resolved by the machine's
# C library, through its name-service configuration (/etc/hosts).
get_nodes_by_name() {
  local dir port pid status=0 nodes sandbox_path
  sandbox_path=$(realpath "$sandbox")
  dir=$(mktemp -d)
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$dir" && CORVANIX_HOME="$dir/home" /usr/bin/cvxctl setup --cluster local \
    --onpremise.hosts localhost --onpremise.port "$port" --output bundle.zip >/dev/null) ||
    fail "cvxctl setup of a cluster on localhost failed"
  (cd "$dir" && exec "$sandbox_path" --bundle bundle.zip --listen "127.0.0.1:$port" \
    --data data --proxies 2 >out 2>&1) &
  pid=$!
  for _ in $(seq 50); do
    grep -q '^listening on ' "$dir/out" 2>/dev/null && break
    sleep 0.1
  done
  nodes=$(CORVANIX_HOME="$dir/home" /usr/bin/cvxctl get nodes --cluster local 2>&1) || status=$?
  kill "$pid"
  wait "$pid" || true
  echo "$nodes"
  ((status == 0)) || fail "cvxctl get nodes against localhost:$port failed: $nodes"
  [ "$(grep -c . <<<"$nodes")" -ge 3 ] || fail "cvxctl get nodes listed no two nodes: $nodes"
  rm -rf "$dir"
}

check_sandbox() {
  /usr/bin/cvxctl-sandbox --help | grep -q '^Usage: cvxctl-sandbox ' ||
    fail "the installed cvxctl-sandbox prints no usage"
  MANWIDTH=100 man cvxctl-sandbox 2>&1 | grep -q '^EXAMPLES' ||
    fail "man cvxctl-sandbox has no EXAMPLES"
  local dir
  dir=$(mktemp -d)
  /usr/bin/cvxctl-sandbox --socket "$dir/s.sock" --data "$dir/data" >"$dir/out" 2>&1 &
  local pid=$!
  for _ in $(seq 50); do
    [ -S "$dir/s.sock" ] && break
    sleep 0.1
  done
  kill "$pid"
  wait "$pid" || fail "cvxctl-sandbox did not stop cleanly: $(cat "$dir/out")"
  grep -q "^listening on unix:" "$dir/out" || fail "cvxctl-sandbox did not serve: $(cat "$dir/out")"
  rm -rf "$dir"
}

install_alone "$tool_deb" cvxctl check_tool
install_alone "$sandbox_deb" cvxctl-sandbox check_sandbox
echo "packages built, checked, installed, run and removed: ok"
