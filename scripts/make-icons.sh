#!/usr/bin/env bash
# Renders the packaging icons from the one vector source icons/icon.svg.
# Needs rsvg-convert (librsvg2-bin), ImageMagick and python3. The results are committed.
set -euo pipefail
cd "$(dirname "$0")/../icons"
render() { rsvg-convert -w "$1" -h "$1" icon.svg -o "$2"; }
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
# The desktop's hicolor sizes beside those three.
render 48 48x48.png
render 64 64x64.png
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 64 128 256 512 1024; do render "$size" "$tmp/$size.png"; done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" "$tmp/256.png" icon.ico
# Apple icon container: a header and one PNG entry per size, each tagged with its OSType.
python3 - "$tmp" <<'PY'
import struct, sys
folder = sys.argv[1]
entries = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512), (b"ic10", 1024)]
body = b""
for tag, size in entries:
    data = open(f"{folder}/{size}.png", "rb").read()
    body += tag + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
