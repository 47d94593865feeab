#!/usr/bin/env bash
# Installs the Debian packages that the project needs, when one is missing
# (as root). Quick on a machine that has them all.
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-i686 wine wine32:i386
          libjbig-dev libpng-dev libtiff-dev libtiff-tools libgtest-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev
          # benchmarks and their pictures: a photograph, typeset pages
          mate-backgrounds libbz2-dev python3-scipy ghostscript groff-base
          # the real-world corpus: TIFF files from other writers
          python3-pil python3-numpy python3-tifffile imagemagick graphicsmagick netpbm
          gdal-bin libvips-tools)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ $status == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q "${missing[@]}" </dev/null
