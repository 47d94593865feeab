#!/usr/bin/env bash
# Whole processes: `tiffhost convert IN OUT --format tif` against
# `tiffcp -c none IN OUT` on the same 4096-pixel-wide photograph (RGB and
# gray), stored as LZW, LZW with the horizontal predictor, and PackBits.
# Both outputs must hold the same pixels (tiffcmp). The two tools run
# alternately; the figures are medians of RUNS runs (default 9) with the
# fastest and slowest, and the ratio tiffcp / tiffhost (above 1: tiffhost is
# faster).
#   bench/convert_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/save_bench" --inputs "$work" || { echo "save_bench cannot write the inputs" >&2; exit 1; }
for image in photo_rgb photo_gray; do
    tiffcp -c lzw "$work/$image.tif" "$work/${image}_lzw.tif"
    tiffcp -c lzw:2 "$work/$image.tif" "$work/${image}_lzw_predictor.tif"
    tiffcp -c packbits "$work/$image.tif" "$work/${image}_packbits.tif"
done

# Milliseconds of one run of the command.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# "median min..max" of the numbers on stdin.
summary() {
    sort -n | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; print m, t[1] "..." t[NR] }'
}

printf '%-28s %22s %22s %7s\n' input "tiffhost ms (min..max)" "tiffcp ms (min..max)" ratio
for image in photo_rgb photo_gray; do
    for kind in lzw lzw_predictor packbits; do
        in="$work/${image}_$kind.tif"
        ours=() theirs=()
        for ((i = 0; i < runs; ++i)); do
            ours+=("$(timed "$build/bin/tiffhost" convert "$in" "$work/ours.tif" --format tif)")
            theirs+=("$(timed tiffcp -c none "$in" "$work/theirs.tif")")
        done
        tiffcmp "$work/ours.tif" "$work/theirs.tif" >/dev/null 2>&1 ||
            { echo "different pixels for $in" >&2; tiffcmp "$work/ours.tif" "$work/theirs.tif" | head -3 >&2; }
        read -r om orange < <(printf '%s\n' "${ours[@]}" | summary)
        read -r tm trange < <(printf '%s\n' "${theirs[@]}" | summary)
        printf '%-28s %8s %13s %8s %13s %6.2fx\n' "${image}_$kind" "$om" "($orange)" "$tm" "($trange)" \
            "$(echo "$tm / $om" | bc -l)"
    done
done
