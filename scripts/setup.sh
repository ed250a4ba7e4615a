#!/usr/bin/env bash
# Installs what FolvoPDF needs on Debian 12 (system packages, pinned npm packages) and builds it.
# Idempotent: quick when everything is already there. Works as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libgumbo-dev libbrotli-dev libqpdf-dev libpoppler-glib-dev libx11-dev libegl-dev libxcb1-dev libwayland-dev
  libgtest-dev libbenchmark-dev nlohmann-json3-dev
  clang libclang-rt-dev clang-format
  xvfb xauth xdotool x11-utils dbus-daemon webkit2gtk-driver chromium chromium-driver
  poppler-utils qpdf ghostscript openssl
  fonts-dejavu-core fonts-droid-fallback fonts-wqy-microhei fonts-crosextra-carlito fonts-liberation2 libfontconfig-dev fonts-dancingscript
  bubblewrap xdg-dbus-proxy
  gettext desktop-file-utils appstream file dpkg-dev libglib2.0-bin librsvg2-bin locales
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# The Spanish locale, for the test of the native dialogs in the user's language.
if ! locale -a 2>/dev/null | grep -qix 'es_ES\.utf-\?8'; then
  as_root sed -i 's/^# *\(es_ES\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'es_ES.UTF-8 UTF-8' /etc/locale.gen || echo 'es_ES.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
fi

if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "FolvoPDF's front-end build needs Node.js 20.19 or newer (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

# npm ci only when the installed tree does not match the lock file.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

build_dir=${FOLVO_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir"
