#!/usr/bin/env bash
# Builds examples/minimal_host.c against an installed package twice, with
# CMake (find_package) and with pkg-config, and runs each on a TIFF file:
# it must describe the page and write it as a PGM or PPM of the page's size.
# On Windows the example is cross-built and run under Wine beside the DLLs.
# usage: example_test.sh linux|windows PREFIX SOURCE_DIR BUILD_DIR FILE.tif
set -euo pipefail
platform=$1 prefix=$2 source=$3 build=$4 tiff=$5
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
fail() { echo "example_test: $*" >&2; exit 1; }

if [[ $platform == windows ]]; then
    cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw-i686.cmake"
                   -DQxTif_DIR="$prefix/lib/cmake/QxTif")
    cc=i686-w64-mingw32-gcc-posix
    exe=.exe
    # Under Wine the program finds the DLLs beside itself.
    run() { cp "$1" "$prefix/bin/" && "$source/cmake/wine-run.sh" "$build/wineprefix" \
                "$prefix/bin/$(basename "$1")" "Z:$tiff" "Z:$2"; }
else
    cmake_options=(-DCMAKE_PREFIX_PATH="$prefix")
    cc=cc
    exe=
    run() { "$1" "$tiff" "$2"; }
fi

# check OUTPUT LOG: the picture has the size the description gave.
check() {
    local size
    size=$(tr -d '\r' <"$2" | sed -n 's/.*page 1 of [0-9]*: \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')
    [[ -n $size ]] || fail "no description: $(cat "$2")"
    [[ $(head -c 2 "$1") == P[56] && $(sed -n 2p "$1") == "$size" ]] ||
        fail "$(basename "$1") is not a $size PGM or PPM"
}

cmake -S "$source/examples" -B "$work/cmake" -G Ninja "${cmake_options[@]}" >"$work/log" 2>&1 ||
    fail "cmake: $(cat "$work/log")"
cmake --build "$work/cmake" >"$work/log" 2>&1 || fail "build with CMake: $(cat "$work/log")"
run "$work/cmake/minimal_host$exe" "$work/cmake.pnm" >"$work/cmake.log" 2>&1 ||
    fail "the example built with CMake: $(cat "$work/cmake.log")"
check "$work/cmake.pnm" "$work/cmake.log"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046  # the flags are words
$cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/examples/minimal_host.c" \
    $(pkg-config --cflags --libs qxtif) -o "$work/pkgconfig_host$exe" 2>"$work/log" ||
    fail "build with pkg-config: $(cat "$work/log")"
run "$work/pkgconfig_host$exe" "$work/pkgconfig.pnm" >"$work/pkgconfig.log" 2>&1 ||
    fail "the example built with pkg-config: $(cat "$work/pkgconfig.log")"
check "$work/pkgconfig.pnm" "$work/pkgconfig.log"
cmp -s "$work/cmake.pnm" "$work/pkgconfig.pnm" || fail "the two builds wrote different pictures"
[[ $platform == windows ]] && rm -f "$prefix/bin/minimal_host.exe" "$prefix/bin/pkgconfig_host.exe"
echo "example_test: built with CMake and with pkg-config, run on $(basename "$tiff")"
