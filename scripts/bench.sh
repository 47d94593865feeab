#!/usr/bin/env bash
# Builds the native release and runs every benchmark program, each pinned
# to one CPU; arguments go to every program (--rounds N, --cpu N, --only
# TEXT). load_bench prints the loading table.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j6 >/dev/null
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
bench/typeset_page.sh "$fixtures/text.pbm"
for program in build/bin/*_bench; do
    case $program in
        */load_bench) "$program" --text "$fixtures/text.pbm" "$@" ;;
        *)            "$program" "$@" ;;
    esac
done
