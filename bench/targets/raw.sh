# Target 5: RAW files through the stand-in converter set to take 50 ms each, four workers.
# The ideal is files x 50 ms / 4. Alternates with the converter run straight from xargs -P4
# over the same files, which shows what process starts alone cost on this machine.

bench_raw() {
    echo "== 5. $R_FILES RAW files, converter 50 ms each, 4 workers, vs the ideal"
    make_tree R "$R_FOLDERS" "$((R_FILES / R_FOLDERS))" $((256 << 10)) cr2 || return 1
    write_config r "$WORK/R"
    export FAKE_DNG_SLEEP_MS=50
    local ideal times=() direct=() ratios=() a b pair
    ideal=$(awk -v n="$R_FILES" 'BEGIN { printf "%.4f", n * 0.050 / 4 }')
    local run_direct="find '$WORK/R' -name '*.cr2' -print0 |
        xargs -0 -P4 -I{} '$CONVERTER' -d '$WORK/R.direct' {}"
    forget r && time_once "tessivar r" >/dev/null || return 1
    empty_copy "$WORK/R.direct" && mkdir -p "$WORK/R.direct" && time_once "$run_direct" >/dev/null
    for ((pair = 1; pair <= PAIRS; pair++)); do
        forget r && a=$(time_once "tessivar r") || return 1
        empty_copy "$WORK/R.direct" && mkdir -p "$WORK/R.direct" && b=$(time_once "$run_direct")
        times+=("$a")
        direct+=("$b")
        ratios+=("$(divide "$a" "$ideal")")
        printf '  run %d: tessivar %7.3fs  xargs -P4 %7.3fs  ideal %.3fs  ratio %s\n' \
            "$pair" "$a" "$b" "$ideal" "${ratios[-1]}"
    done
    unset FAKE_DNG_SLEEP_MS
    local mid_a mid_b
    mid_a=$(median "${times[@]}")
    mid_b=$(median "${direct[@]}")
    report_ratios raw "$mid_a" "$ideal" "${ratios[@]}"
    printf '  per conversion beyond the 50 ms: tessivar %s ms, converter alone %s ms\n' \
        "$(overhead_ms "$mid_a")" "$(overhead_ms "$mid_b")"
    echo "raw_overhead $(overhead_ms "$mid_a") $(overhead_ms "$mid_b")" >>"$BENCH_SUMMARY"
}

# overhead_ms WALL: milliseconds per file beyond the converter's 50 ms, with 4 at a time.
overhead_ms() { awk -v t="$1" -v n="$R_FILES" 'BEGIN { printf "%.1f", (t * 4 / n - 0.050) * 1000 }'; }
