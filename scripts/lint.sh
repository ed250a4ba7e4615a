#!/usr/bin/env bash
# Checks the formatting and lint of the code without changing it: clang-format on the C++ of
# shell/, tools/, tests/ and fuzz/, Prettier and ESLint on the JavaScript. Fails on any finding.
# To apply the formatting instead: clang-format -i <files>; npx prettier --write <files>.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

echo "== clang-format"
mapfile -t cpp < <(git ls-files --cached --others --exclude-standard \
  'shell/*.cpp' 'shell/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/unit/*.cpp' 'tests/unit/*.h' \
  'tests/tools/*.cpp' 'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run -Werror --style=file "${cpp[@]}" || status=1

echo "== Prettier"
npx --no-install prettier --check --log-level warn '**/*.{js,mjs,cjs}' || status=1

echo "== ESLint"
npx --no-install eslint . || status=1

exit $status
