#!/bin/sh
# Writes the expected outputs NAME.LABEL.golden of the cases listed in
# `cases`, with the reference tab writer given as the first argument
# (a program taking MINWIDTH TABWIDTH PADDING PADCHAR FLAGS, input on stdin).
set -eu
ref=$1
cd "$(dirname "$0")"
grep -v '^#' cases | while read -r name label minwidth tabwidth padding padchar flags; do
  "$ref" "$minwidth" "$tabwidth" "$padding" "$padchar" "$flags" < "$name.in" > "$name.$label.golden"
done
