# Side-by-side timing: two commands run alternately (A B A B ...) after one warm-up pair, so
# that drifting load on a shared machine falls on both alike.
#
# Each command and its preparation are shell text, evaluated in the caller's environment; the
# preparation is not timed. Commands print nothing worth keeping: their output is discarded.

# time_once COMMAND: runs COMMAND and prints its wall time in seconds; fails when it fails.
time_once() {
    local start end
    start=$EPOCHREALTIME
    if ! eval "$1" >/dev/null 2>&1; then
        echo "command failed: $1" >&2
        return 1
    fi
    end=$EPOCHREALTIME
    seconds_between "$start" "$end"
}

# alternate ID PAIRS PREP_A RUN_A PREP_B RUN_B
# Prints one line per pair and a summary, and appends the summary to $BENCH_SUMMARY as
# "ID median_a median_b ratio_median ratio_min ratio_max".
alternate() {
    local id=$1 pairs=$2 prep_a=$3 run_a=$4 prep_b=$5 run_b=$6
    local times_a=() times_b=() ratios=() a b pair
    eval "$prep_a" && time_once "$run_a" >/dev/null || return 1
    eval "$prep_b" && time_once "$run_b" >/dev/null || return 1
    for ((pair = 1; pair <= pairs; pair++)); do
        eval "$prep_a" && a=$(time_once "$run_a") || return 1
        eval "$prep_b" && b=$(time_once "$run_b") || return 1
        times_a+=("$a")
        times_b+=("$b")
        ratios+=("$(divide "$a" "$b")")
        printf '  pair %d: tessivar %8.3fs  anchor %8.3fs  ratio %s\n' \
            "$pair" "$a" "$b" "${ratios[-1]}"
    done
    report_ratios "$id" "$(median "${times_a[@]}")" "$(median "${times_b[@]}")" "${ratios[@]}"
}

# report_ratios ID MEDIAN_A MEDIAN_B RATIOS...: prints and records one summary.
report_ratios() {
    local id=$1 median_a=$2 median_b=$3
    shift 3
    local mid low high
    mid=$(median "$@")
    low=$(minimum "$@")
    high=$(maximum "$@")
    printf '  median: tessivar %.3f  anchor %.3f  ratio %.3f (range %s - %s)\n' \
        "$median_a" "$median_b" "$mid" "$low" "$high"
    echo "$id $median_a $median_b $mid $low $high" >>"$BENCH_SUMMARY"
}
