#!/usr/bin/env bash
# Writes a real typeset text page as a binary PBM file: the second page of
# the GNU General Public License (from base-files, on every Debian system),
# set in justified paragraphs by groff and rendered by Ghostscript at
# 300 dpi (2550 x 3300, US letter), as a text page is printed to fax.
#   bench/typeset_page.sh OUT.pbm
set -euo pipefail
out=${1:?usage: typeset_page.sh OUT.pbm}
# Plain text as troff input: backslashes escaped, no line read as a request.
sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/" /usr/share/common-licenses/GPL-3 |
    groff -Tps -P-pletter 2>/dev/null |
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -dFirstPage=2 -dLastPage=2 \
       -sOutputFile="$out" -
