# Target 7: the cost of Wine. The same 100 conversions, one worker, by the Windows stand-in
# through Wine and by the native stand-in; the difference per conversion is what Wine adds.

bench_wine() {
    local exe="$BUILD/tests/support/fake_dng_converter_win64.exe"
    echo "== 7. 100 conversions through Wine vs the native stand-in, 1 worker"
    if ! command -v wine >/dev/null || [ ! -f "$exe" ]; then
        echo "  skipped: needs wine and $exe (make deps installs both)"
        return 0
    fi
    make_tree W 4 25 $((64 << 10)) cr2 || return 1
    export WINEPREFIX="$WORK/wineprefix"
    WINEDEBUG=-all wine wineboot --init >/dev/null 2>&1 || return 1
    write_config w_native "$WORK/W"
    write_config w_wine "$WORK/W"
    sed -i -e 's/"workers": 4/"workers": 1/' "$WORK/w_native.json" "$WORK/w_wine.json"
    sed -i -e "s|\"adobe\": \".*\"|\"adobe\": \"$exe\"|" "$WORK/w_wine.json"
    local wine_times=() native_times=() ratios=() a b pair
    forget w_wine && time_once "tessivar w_wine" >/dev/null || return 1
    for ((pair = 1; pair <= PAIRS; pair++)); do
        forget w_wine && a=$(time_once "tessivar w_wine") || return 1
        forget w_native && b=$(time_once "tessivar w_native") || return 1
        wine_times+=("$a")
        native_times+=("$b")
        ratios+=("$(divide "$a" "$b")")
        printf '  run %d: through Wine %7.3fs  native %7.3fs  Wine adds %s ms per conversion\n' \
            "$pair" "$a" "$b" "$(wine_cost_ms "$a" "$b")"
    done
    wineserver -k 2>/dev/null || true
    unset WINEPREFIX
    local mid_a mid_b
    mid_a=$(median "${wine_times[@]}")
    mid_b=$(median "${native_times[@]}")
    report_ratios wine "$mid_a" "$mid_b" "${ratios[@]}"
    printf '  Wine adds %s ms per conversion (medians)\n' "$(wine_cost_ms "$mid_a" "$mid_b")"
    echo "wine_cost $(wine_cost_ms "$mid_a" "$mid_b")" >>"$BENCH_SUMMARY"
}

# wine_cost_ms WINE NATIVE: milliseconds per conversion that Wine adds, over the 100 files.
wine_cost_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) * 1000 / 100 }'; }
