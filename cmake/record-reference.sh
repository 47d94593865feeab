#!/bin/sh
# Records the reference corpus: runs the differential tests with the
# recorder writing into FOLDER. Their failures are reported by the test run,
# not here; a recording cut short leaves no completion mark, and the
# replaying tests then fail saying so.
# usage: record-reference.sh FOLDER DIFFERENTIAL_TESTS
folder=$1
program=$2
TIFF_REFERENCE_OUT="$folder" "$program" --gtest_brief=1 >"$folder.log" 2>&1 ||
    echo "record-reference.sh: the differential tests failed while recording (see $folder.log)"
[ -f "$folder/complete" ] || { echo "record-reference.sh: no corpus recorded (see $folder.log)" >&2; exit 1; }
