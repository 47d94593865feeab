#!/usr/bin/env bash
# Writes a real typeset text page as a binary PBM file: page 5 of the bash
# manual, set by groff and rendered by Ghostscript at 300 dpi (2550 x 3300,
# US letter), the way a text page is scanned or printed to fax.
#   bench/typeset_page.sh OUT.pbm
set -euo pipefail
out=${1:?usage: typeset_page.sh OUT.pbm}
zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps -P-pletter 2>/dev/null |
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -dFirstPage=5 -dLastPage=5 \
       -sOutputFile="$out" -
