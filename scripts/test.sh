#!/usr/bin/env bash
# Sets everything up, builds FolvoPDF and runs every test: the formatting and lint checks, the
# unit tests through CTest, a short run of each fuzz harness, then the end-to-end tests in the
# real engines (the shell's web view and Chromium) under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each phase took, printed at the end whether the run passes or not.
phases=()
phase_name=""
phase_start=$(date +%s)
phase() {
  local now
  now=$(date +%s)
  [ -z "$phase_name" ] || phases+=("$(printf '%5d s  %s' $((now - phase_start)) "$phase_name")")
  phase_name=$1
  phase_start=$now
  [ -z "$phase_name" ] || echo "== $phase_name ($(date -u +%H:%M:%S))"
}
report() {
  local status=${1:-$?}
  phase ""
  echo "== Phases"
  printf '%s\n' "${phases[@]}"
  exit "$status"
}
trap report EXIT

phase "Setup and build"
scripts/setup.sh
build_dir=${FOLVO_BUILD_DIR:-build}

phase "Formatting and lint"
scripts/lint.sh

phase "Unit tests"
ctest --test-dir "$build_dir" --output-on-failure
node --test tests/web/

phase "Fuzzing (30 s per harness)"
scripts/fuzz.sh 30

phase "End-to-end tests"
export FOLVO_BUILD_DIR="$PWD/$build_dir" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" scripts/e2e.sh

phase "Package test (installs the Debian package with dpkg and removes it again: needs root)"
package=$(scripts/package.sh)
# The test removes the package itself, also when a check fails; this covers a test run that is
# killed before it can.
if ! dpkg-query -W -f='${Status}' folvopdf 2>/dev/null | grep -q 'ok installed'; then
  trap 'status=$?; if dpkg-query -W -f="\${Status}" folvopdf 2>/dev/null | grep -q "ok installed"; then dpkg --purge folvopdf >/dev/null; fi; report $status' EXIT
fi
FOLVO_PACKAGE="$package" timeout --kill-after=20 900 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-timeout=600000 tests/package/
