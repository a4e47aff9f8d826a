#!/usr/bin/env bash
# Checks that every C++ source under src/ is formatted as .clang-format says;
# prints the differences and fails otherwise. Fix a file with clang-format -i.
set -euo pipefail
cd "$(dirname "$0")/.."
# Headers included nearly everywhere, whose reformatting rebuilds the whole
# tree; to be formatted, and removed from this list, when no branch is open
# on them.
pending=(src/base/error.h src/reflect/reflect.h)
find src \( -name '*.cc' -o -name '*.h' \) -print |
  grep -vxF -f <(printf '%s\n' "${pending[@]}") |
  xargs clang-format --dry-run --Werror
