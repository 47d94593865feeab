#!/usr/bin/env bash
# Builds the native release and runs every benchmark program, each pinned
# to one CPU; arguments go to every program (--rounds N, --cpu N, --only
# TEXT). Each program prints its own table and what follows it; the rows
# of load_bench, fax_bench and jbig_bench are printed again at the end as
# one table.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j6 >/dev/null
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
bench/typeset_page.sh "$fixtures/text.pbm"
table=$fixtures/table.txt
for program in build/bin/*_bench; do
    case $program in
        */load_bench | */jbig_bench) "$program" --text "$fixtures/text.pbm" --table "$table" "$@" ;;
        */fax_bench)                 "$program" --table "$table" "$@" ;;
        *)                           "$program" "$@" ;;
    esac
done
echo
echo "== every loading case (load_bench, fax_bench, jbig_bench) =="
cat "$table"
