#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh NAME [SECONDS]
# (NAME as in fuzz/NAME_fuzz.cpp). The corpus lives in build-fuzz/corpus/NAME,
# seeded from the sample files of ../shared/corpus and, where it has been
# built (the real_world_corpus test does it), the real-world corpus of
# build/; crashes land beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh NAME [SECONDS]}
seconds=${2:-60}

scripts/setup.sh
[[ -f build-fuzz/build.ninja ]] ||
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
        -DTIFF_BUILD_FUZZ=ON -DTIFF_BUILD_TESTS=OFF -DTIFF_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${name}_fuzz"

corpus=build-fuzz/corpus/$name
mkdir -p "$corpus" "build-fuzz/crashes/$name"
seeds=()
for dir in ../shared/corpus build/real_world_corpus/files; do
    [[ -d $dir ]] && seeds+=("$dir")
done
if [[ ${#seeds[@]} -gt 0 && -z $(ls -A "$corpus") ]]; then
    # The targets read a mode byte before the file.
    find "${seeds[@]}" -type f \( -name '*.tif' -o -name '*.tiff' \) -size -1024k -print0 |
        while IFS= read -r -d '' sample; do
            { printf '\x81'; cat "$sample"; } > "$corpus/$(basename "$(dirname "$sample")")_$(basename "$sample")"
        done
fi
exec "build-fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=1048576 \
    -artifact_prefix="build-fuzz/crashes/$name/" "$corpus"
