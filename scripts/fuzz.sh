#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/, with clang and libFuzzer, into build-fuzz/) and runs each of
# them in turn at low priority, one at a time.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]      # default: 30 seconds each, every harness
#   FUZZ_RUNS=10000000 scripts/fuzz.sh 0 json   # a number of executions instead of a time
#   FUZZ_FAST=1 ...                             # without AddressSanitizer (build-fuzz-fast/)
# Inputs the fuzzer finds new go to build-fuzz/corpus/<harness>/; the committed seeds in
# fuzz/corpus/<harness>/ are only read. A crash leaves its input in build-fuzz/artifacts/ and
# fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(json paths pieces asset_answer)
build_dir=${FOLVO_FUZZ_BUILD_DIR:-build-fuzz}
address_sanitizer=ON
if [ -n "${FUZZ_FAST:-}" ]; then
  build_dir=${FOLVO_FUZZ_BUILD_DIR:-build-fuzz-fast}
  address_sanitizer=OFF
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S fuzz -B "$build_dir" -G Ninja \
    -DFOLVO_FUZZ_ADDRESS_SANITIZER=$address_sanitizer >/dev/null
fi
nice -n 19 cmake --build "$build_dir" >/dev/null

for harness in "${harnesses[@]}"; do
  work="$build_dir/corpus/$harness"
  artifacts="$build_dir/artifacts/$harness"
  mkdir -p "$work" "$artifacts"
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  # An input of the piece store is a list of operations: a few dozen reach every limit.
  [ "$harness" = pieces ] && limit+=(-max_len=256)
  echo "== fuzz $harness (${FUZZ_RUNS:-$seconds s})"
  log="$build_dir/$harness.log"
  if ! nice -n 19 "$build_dir/fuzz_$harness" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$harness" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: $harness failed; its input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/  /"
done
