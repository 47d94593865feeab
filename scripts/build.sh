#!/usr/bin/env bash
# Configures and builds the given configurations (default: all four):
#   build       native release
#   build-asan  native with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-win   32-bit Windows (MinGW-w64), tests run under Wine
#   build-tsan  native with ThreadSanitizer: the binaries, tiffhost and the
#               threading tests only
set -euo pipefail
cd "$(dirname "$0")/.."

# The sanitizer build keeps light optimisation and line tables only (-g1):
# readable stack traces, and several times faster to compile than -O2 -g.
options() {
    case $1 in
        build)      opts=(-DCMAKE_BUILD_TYPE=Release) ;;
        build-asan) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIFF_SANITIZE=ON
                          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
                          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1") ;;
        build-win)  opts=(-DCMAKE_BUILD_TYPE=Release
                          -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake) ;;
        build-tsan) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIFF_THREAD_SANITIZE=ON
                          -DTIFF_BUILD_BENCH=OFF
                          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
                          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")
                    targets=(--target threading_tests tiffhost) ;;
        *)          echo "unknown configuration: $1" >&2; return 1 ;;
    esac
}

configs=("$@")
[[ ${#configs[@]} -gt 0 ]] || configs=(build build-asan build-win build-tsan)
for config in "${configs[@]}"; do
    start=$SECONDS
    targets=()
    options "$config"
    [[ -f $config/build.ninja ]] || cmake -S . -B "$config" -G Ninja "${opts[@]}" >/dev/null
    cmake --build "$config" "${targets[@]}"
    echo "build.sh: $config built in $((SECONDS - start)) s"
done
