#!/usr/bin/env bash
# The committed pictures are exactly what scripts/make-icons draws: run it into
# a temporary folder and compare every generated file byte for byte, both ways.
set -euo pipefail
root=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The system's python when there is one: a version manager's shim costs seconds.
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi
"$python" "$root/scripts/make-icons" --out "$out"
status=0
for sub in icons/48px icons/64px png app; do
    diff -r "$out/$sub" "$root/resources/$sub" || status=1
done
[ "$(ls "$out/icons/48px" | wc -l)" -eq 330 ] || { echo "expected 330 icons"; status=1; }
exit $status
