#!/usr/bin/env bash
# Sets everything up, builds FolvoPDF and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${FOLVO_BUILD_DIR:-build}/folvopdf"
