#!/usr/bin/env bash
# How `tiffhost convert IN... -o DIR --jobs N` scales with N: the same set of
# files converted to LZW with 1, 2, 4 and 8 jobs (RUNS runs each, default
# 3, alternating), the median seconds, pages per second and the speed-up
# over one job. The set is COPIES copies (default 8) of six pages of
# 4096 x 4096: the photograph in RGB and gray, each stored uncompressed, as
# LZW with the predictor and as PackBits. Every run's outputs must be the
# bytes of the one-job run.
#   bench/convert_jobs_bench.sh [BUILD_DIR] [COPIES] [RUNS]
set -euo pipefail
build=${1:-build}
copies=${2:-8}
runs=${3:-3}
tiffhost=$build/bin/tiffhost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/save_bench" --inputs "$work" >/dev/null ||
    { echo "save_bench cannot write the inputs" >&2; exit 1; }
mkdir "$work/in"
for image in photo_rgb photo_gray; do
    cp "$work/$image.tif" "$work/in/${image}_none.tif"
    tiffcp -c lzw:2 "$work/$image.tif" "$work/in/${image}_lzw_predictor.tif"
    tiffcp -c packbits "$work/$image.tif" "$work/in/${image}_packbits.tif"
done
for ((copy = 1; copy < copies; ++copy)); do
    for file in "$work/in"/photo_*.tif; do ln "$file" "$work/in/copy${copy}_$(basename "$file")"; done
done
inputs=("$work/in"/*.tif)

# Seconds (3 decimals) of one conversion of every input with $1 jobs into $2.
timed() {
    rm -rf "$2" && mkdir "$2"
    local start end
    start=$(date +%s%N)
    "$tiffhost" convert "${inputs[@]}" -o "$2" --format lzw --jobs "$1" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
median() { sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

declare -A seconds
for ((run = 0; run < runs; ++run)); do
    for jobs in 1 2 4 8; do
        seconds[$jobs]+="$(timed "$jobs" "$work/out$jobs") "
        [[ $jobs == 1 ]] || diff -r "$work/out1" "$work/out$jobs" >/dev/null ||
            { echo "--jobs $jobs wrote other bytes than --jobs 1" >&2; exit 1; }
    done
done
echo "${#inputs[@]} pages of 4096 x 4096 to LZW on $(nproc) processors (load average $(cut -d' ' -f1 /proc/loadavg))"
printf '%5s %10s %10s %9s\n' jobs seconds pages/s speed-up
base=$(tr ' ' '\n' <<<"${seconds[1]}" | grep . | median)
for jobs in 1 2 4 8; do
    s=$(tr ' ' '\n' <<<"${seconds[$jobs]}" | grep . | median)
    awk -v jobs="$jobs" -v s="$s" -v pages=${#inputs[@]} -v base="$base" \
        'BEGIN { printf "%5s %10s %10.1f %8.2fx\n", jobs, s, pages / s, base / s }'
done
