#!/usr/bin/env bash
# Runs end-to-end test files one at a time (all of tests/e2e/ by default), each in its own
# `node --test` under a hard time limit, so that one file that hangs fails alone instead of
# holding up the rest. Prints how long each file took and which failed; exits 1 if any did.
# Expects a display (scripts/test.sh runs it under xvfb-run) and FOLVO_BUILD_DIR.
#   scripts/e2e.sh [FILE...]
#   FOLVO_E2E_FILE_LIMIT=900   seconds one file may take (default 900)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

limit=${FOLVO_E2E_FILE_LIMIT:-900}
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(tests/e2e/*.test.mjs)

summary=()
failed=()
for file in "${files[@]}"; do
  echo "== e2e $file ($(date -u +%H:%M:%S))"
  started=$(date +%s)
  # A test that waits on something that never comes fails after ten minutes; the file limit
  # catches what a test's own timeout cannot (a hook, a child process that never ends).
  timeout --kill-after=20 "$limit" node --test --test-concurrency=1 --test-timeout=600000 "$file"
  status=$?
  took=$(($(date +%s) - started))
  case $status in
    0) verdict=ok ;;
    124 | 137) verdict="KILLED after ${limit} s" ;;
    *) verdict="FAILED ($status)" ;;
  esac
  [ $status -eq 0 ] || failed+=("$file")
  summary+=("$(printf '%5d s  %-40s %s' "$took" "$(basename "$file")" "$verdict")")
  # Anything a killed file left behind would only slow down the next one.
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    pkill -KILL -f 'folvopdf-automation|WebKitWebDriver|chromedriver' 2>/dev/null || true
  fi
done

echo "== e2e summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: ${#failed[@]} file(s) failed: ${failed[*]}" >&2
  exit 1
fi
