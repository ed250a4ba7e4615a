#!/usr/bin/env bash
# Builds the Debian package of FolvoPDF with CPack: <build folder>/folvopdf_<version>_<arch>.deb.
# It carries the program, its translations, the desktop entry, the icons and the AppStream
# metadata; its dependencies are computed with dpkg-shlibdeps. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
build_dir=${FOLVO_BUILD_DIR:-build}
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >&2)
ls -t "$build_dir"/package/folvopdf_*.deb | head -n 1
