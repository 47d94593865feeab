#!/usr/bin/env bash
# tiffhost convert on eight threads against one, over the demo's files and
# a set made from them in nine formats (over two hundred pages of every reader
# and writer), saved as LZW, PackBits and Group 4 (through a 1-bit bitmap):
# every output byte-identical.
# usage: convert_jobs_test.sh TIFFHOST
set -euo pipefail
tiffhost=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "convert_jobs_test: $*" >&2; exit 1; }

"$tiffhost" demo "$work/demo" >"$work/log" || fail "demo: $(cat "$work/log")"
mkdir "$work/inputs" "$work/one" "$work/eight"
cp "$work/demo"/*.tif "$work/inputs/"
for format in tif lzw packbits cmyk cmyk_lzw cmyk_packbits ycc ycc_lzw ycc_packbits; do
    mkdir "$work/$format"
    "$tiffhost" convert "$work/demo"/*.tif -o "$work/$format" --format "$format" --jobs 4 \
        >"$work/log" 2>&1 || fail "making the $format set: $(cat "$work/log")"
    for file in "$work/$format"/*.tif; do mv "$file" "$work/inputs/${format}_$(basename "$file")"; done
done
inputs=("$work/inputs"/*.tif)
for format in lzw packbits g4; do
    "$tiffhost" convert "${inputs[@]}" -o "$work/one" --format "$format" --jobs 1 >"$work/one.log" 2>&1 ||
        fail "--jobs 1 ($format): $(cat "$work/one.log")"
    "$tiffhost" convert "${inputs[@]}" -o "$work/eight" --format "$format" --jobs 8 >"$work/eight.log" 2>&1 ||
        fail "--jobs 8 ($format): $(cat "$work/eight.log")"
    diff -r "$work/one" "$work/eight" >/dev/null || fail "--jobs 8 wrote other bytes than --jobs 1 ($format)"
done
pages=$(awk '{ n += $2 } END { print n }' "$work/one.log")
echo "convert_jobs_test: ${#inputs[@]} files, $pages pages, the same bytes on 8 threads as on 1"
