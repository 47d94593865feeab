#!/usr/bin/env bash
# Builds the native configuration and lets tiffhost write its sample files
# into a folder (default build/demo), describe them and load every page back
# to PNG beside them; then describes each file again with tiffhost info.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/demo}

scripts/setup.sh
scripts/build.sh build

rm -rf "$out"
build/bin/tiffhost demo "$out"
find "$out" -type f \( -name '*.tif' -o -name '*.tiff' \) | sort | while read -r file; do
    build/bin/tiffhost info "$file"
done
