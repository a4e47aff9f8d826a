#!/usr/bin/env bash
# Times the template engine on whole renderings beside the reference
# renderer: template-render (built with CVX_TESTS in a release build) and the
# reference program, each rendering the same files with hyperfine.
#
#   scripts/bench_template.sh BUILD_DIR REFERENCE_TMPL [TEMPLATE...]
#
# Without templates it renders the nested-values workload (a dictionary
# filled with set 5,000 times, a list grown with append 3,000 times).
set -euo pipefail
# shellcheck source=scripts/bench_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
cd "$(dirname "$0")/.."
build=${1:?usage: bench_template.sh BUILD_DIR REFERENCE_TMPL [TEMPLATE...]}
reference=${2:?usage: bench_template.sh BUILD_DIR REFERENCE_TMPL [TEMPLATE...]}
shift 2
templates=("$@")
[ ${#templates[@]} -gt 0 ] || templates=(src/template/testdata/nested_values.tmpl)
render="$build/src/template/template-render"
[ -x "$render" ] || { echo "bench_template.sh: $render is missing (configure with -DCVX_TESTS=ON)" >&2; exit 1; }
bench_require hyperfine "$reference"
for t in "${templates[@]}"; do
  data=()
  [ -f "${t%.tmpl}.json" ] && data=("${t%.tmpl}.json")
  cmp <("$render" "$t" "${data[@]}") <("$reference" "$t" "${data[@]}") ||
    echo "bench_template.sh: the outputs of $t differ" >&2
  hyperfine -N --warmup 2 --runs 20 "$render $t ${data[*]}" "$reference $t ${data[*]}"
done
