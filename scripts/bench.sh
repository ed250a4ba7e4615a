#!/usr/bin/env bash
# Runs the benchmarks one after another under Xvfb, after a build (scripts/setup.sh): each prints
# its own table, side by side in its engines. Not part of the tests.
#   scripts/bench.sh [NAME…]     NAME: a file of bench/ without .mjs (default: all but bridge-abuse)
set -euo pipefail
cd "$(dirname "$0")/.."

export FOLVO_BUILD_DIR=${FOLVO_BUILD_DIR:-$PWD/build}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(startup open page-turn render-modes edit-ops page-ops snapshot large-open protected-edit bridge)
for name in "${names[@]}"; do
  echo "== bench $name ($(date -u +%H:%M:%S))"
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node "bench/$name.mjs"
done
