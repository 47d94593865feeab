# Timing whole processes, for the benchmarks that run tools against each
# other; sourced by them.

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
