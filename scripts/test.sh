#!/usr/bin/env bash
# Sets everything up, builds FolvoPDF and runs every test: the formatting and lint checks, the
# unit tests through CTest, a short run of each fuzz harness, then the end-to-end tests in the
# real engines (the shell's web view and Chromium) under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${FOLVO_BUILD_DIR:-build}

echo "== Formatting and lint"
scripts/lint.sh

echo "== Unit tests"
ctest --test-dir "$build_dir" --output-on-failure
node --test tests/web/

echo "== Fuzzing (30 s per harness)"
scripts/fuzz.sh 30

echo "== End-to-end tests"
export FOLVO_BUILD_DIR="$PWD/$build_dir" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  node --test --test-concurrency=1 tests/e2e/

echo "== Package test (installs the Debian package with dpkg and removes it again: needs root)"
package=$(scripts/package.sh)
# The test removes the package itself, also when a check fails; this covers a test run that is
# killed before it can.
if ! dpkg-query -W -f='${Status}' folvopdf 2>/dev/null | grep -q 'ok installed'; then
  trap 'if dpkg-query -W -f="\${Status}" folvopdf 2>/dev/null | grep -q "ok installed"; then dpkg --purge folvopdf >/dev/null; fi' EXIT
fi
FOLVO_PACKAGE="$package" xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  node --test --test-concurrency=1 tests/package/
