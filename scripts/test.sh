#!/usr/bin/env bash
# Installs what is missing, builds the four configurations and runs every
# test in each (in build-tsan, the threading tests under ThreadSanitizer),
# then has libtiff read back natively the pages the Windows build saved.
# Fails when any test of any configuration fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build build-asan build-win build-tsan

jobs=${TEST_JOBS:-$(nproc)}   # tests run at once in each configuration
export UBSAN_OPTIONS=print_stacktrace=1
# A report of ThreadSanitizer fails the test it comes from.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
failed=()
run() {
    local config=$1
    shift
    local start=$SECONDS
    ctest --test-dir "$config" --output-on-failure "$@" || failed+=("$config")
    echo "test.sh: $config tested in $((SECONDS - start)) s"
}
run build -j "$jobs"
run build-asan -j "$jobs"
cmake/wine-run.sh "$PWD/build-win/wineprefix"   # first start of Wine, once
run build-win -j "$jobs"
run build-tsan -j "$jobs" -L threading
# The pages the Windows DLL saved, read back by libtiff natively.
start=$SECONDS
build/bin/saved_readback build/reference build-win/saved-pages --gtest_brief=1 ||
    failed+=("build-win (saved_readback)")
echo "test.sh: build-win's saved pages read back in $((SECONDS - start)) s"

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "test.sh: failures in ${failed[*]}" >&2
    exit 1
fi
echo "test.sh: all configurations passed"
