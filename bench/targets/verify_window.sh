# Target 12: Verify pressed in the window over S, against `tessivar-cli --verify` over the same
# outputs, alternately, both reading from the drive. The window's time runs from the press of the
# button to the moment it has shown the last line and every row (bench_ui_verify, offscreen); the
# longest gap between two beats of a 200 ms timer meanwhile says whether the event poll kept its
# beat.

# window_verify: runs the window's Verify once; prints its seconds, its longest beat, and the
# processor time of the interface thread's longest event.
window_verify() {
    local out
    out=$("$BUILD/bench/ui/bench_ui_verify" "$WORK/window" 2>/dev/null) || return 1
    awk '$1 == "seconds" { s = $2 } $1 == "longest_beat_ms" { b = $2 }
         $1 == "longest_event_ms" { e = $5 } $1 == "rows" { r = $2 }
         END { if (r == 0) exit 1; print s, b, e }' <<<"$out"
}

bench_verify_window() {
    echo "== 12. Verify over S ($S_FILES files of 2 KiB) from the window vs tessivar-cli --verify"
    if [ ! -x "$BUILD/bench/ui/bench_ui_verify" ]; then
        echo "bench: $BUILD/bench/ui/bench_ui_verify is missing (a build without the window?)" >&2
        return 1
    fi
    make_tree S "$S_FOLDERS" "$((S_FILES / S_FOLDERS))" 2048 jpg,xmp,png || return 1
    write_config s "$WORK/S"
    if [ ! -f "$WORK/s.db" ]; then
        tessivar s || return 1
    fi
    mkdir -p "$WORK/window"
    cp "$WORK/s.json" "$WORK/window/config.json"
    local cli_run="cd '$WORK' && CLI --verify --config '$WORK/s.json'"
    local pair window beat event cli times_a=() times_b=() ratios=() beats=() events=()
    window_verify >/dev/null && time_once "$cli_run" >/dev/null || return 1
    for ((pair = 1; pair <= PAIRS; pair++)); do
        read -r window beat event < <(window_verify) || return 1
        cli=$(time_once "$cli_run") || return 1
        times_a+=("$window")
        times_b+=("$cli")
        beats+=("$beat")
        events+=("$event")
        ratios+=("$(divide "$window" "$cli")")
        printf '  pair %d: window %8.3fs  tessivar-cli %8.3fs  ratio %s' "$pair" "$window" "$cli" \
            "${ratios[-1]}"
        printf '  (longest beat %s ms; longest event %s ms of processor time)\n' "$beat" "$event"
    done
    report_ratios verify_window "$(median "${times_a[@]}")" "$(median "${times_b[@]}")" \
        "${ratios[@]}"
    echo "verify_window_beat $(minimum "${beats[@]}") $(maximum "${beats[@]}")" \
        "$(maximum "${events[@]}")" >>"$BENCH_SUMMARY"
}
