#!/usr/bin/env bash
# Checks that each given program loads no shared object but the C library's:
# libc, libm, the dynamic loader and the kernel's vDSO, which is what a
# CVX_STATIC build leaves shared. Prints what else ldd lists and fails then.
#
#   scripts/check_static.sh PROGRAM...
set -euo pipefail
if (($# == 0)); then
  echo "usage: check_static.sh PROGRAM..." >&2
  exit 2
fi
allowed='linux-vdso\.so\.1|linux-gate\.so\.1|libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_]*\.so\.[0-9]+'
status=0
for program in "$@"; do
  if [ ! -x "$program" ]; then
    echo "check_static.sh: $program is not a program" >&2
    status=1
    continue
  fi
  if ! listing=$(ldd "$program" 2>&1); then
    # A program linked fully statically loads nothing.
    if grep -qE 'not a dynamic executable|statically linked' <<<"$listing"; then continue; fi
    echo "check_static.sh: ldd $program failed: $listing" >&2
    status=1
    continue
  fi
  extra=$(awk '{print $1}' <<<"$listing" | sed 's#.*/##' | grep -vxE "$allowed" || true)
  if [ -n "$extra" ]; then
    echo "check_static.sh: $program loads shared objects beside the C library:" >&2
    grep -F -f <(printf '%s\n' $extra) <<<"$listing" >&2 || true
    status=1
  fi
done
exit "$status"
