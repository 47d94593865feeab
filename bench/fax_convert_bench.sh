#!/usr/bin/env bash
# Whole processes: `tiffhost convert IN OUT --format g4` (and g3_1d, g3_2d)
# against `tiffcp -c g4 IN OUT` (g3, g3:2d) on a typeset letter of PAGES
# A4 pages at 300 dpi (2480 x 3508), stored uncompressed, so that the
# figures are the fax encoding. Both outputs must decode to the same pixels
# (tiffcmp). The two tools run alternately; the figures are medians of
# RUNS runs (default 9) with the fastest and slowest, and the ratio
# tiffcp / tiffhost (above 1: tiffhost is faster).
#   bench/fax_convert_bench.sh [BUILD_DIR] [RUNS] [PAGES]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
pages=${3:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The licence text set by groff on A4, pages 1 to PAGES as Group 4 by
# Ghostscript, then uncompressed.
sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/" /usr/share/common-licenses/GPL-3 |
    groff -Tps -P-pa4 2>/dev/null |
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -sPAPERSIZE=a4 -r300 -dFirstPage=1 \
       -dLastPage="$pages" -sOutputFile="$work/letter_g4.tif" -
tiffcp -c none "$work/letter_g4.tif" "$work/letter.tif"

. "$(dirname "$0")/process_timing.sh"

# The decoded rows of every page, as tiffinfo dumps them uncompressed.
pixels() {
    tiffcp -c none -r 100000 "$1" "$1.raw.tif" 2>/dev/null
    tiffinfo -d "$1.raw.tif" 2>/dev/null | grep -E '^ [0-9a-f]{2} '
}

printf '%d pages of %s\n' "$pages" "$(tiffinfo "$work/letter.tif" 2>/dev/null | grep -m1 'Image Width')"
printf '%-10s %22s %22s %7s\n' format "tiffhost ms (min..max)" "tiffcp ms (min..max)" ratio
for pair in g4:g4 g3_1d:g3 g3_2d:g3:2d; do
    ours_format=${pair%%:*}
    their_format=${pair#*:}
    ours=() theirs=()
    for ((i = 0; i < runs; ++i)); do
        ours+=("$(timed "$build/bin/tiffhost" convert "$work/letter.tif" "$work/ours.tif" --format "$ours_format")")
        theirs+=("$(timed tiffcp -c "$their_format" "$work/letter.tif" "$work/theirs.tif")")
    done
    if ! cmp -s <(pixels "$work/ours.tif") <(pixels "$work/theirs.tif"); then
        echo "different pixels for $ours_format" >&2
    fi
    read -r om orange < <(printf '%s\n' "${ours[@]}" | summary)
    read -r tm trange < <(printf '%s\n' "${theirs[@]}" | summary)
    printf '%-10s %8s %13s %8s %13s %6.2fx\n' "$ours_format" "$om" "($orange)" "$tm" "($trange)" \
        "$(echo "$tm / $om" | bc -l)"
done
