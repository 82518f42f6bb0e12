# Targets 7 and 8: --verify, which by default re-reads every recorded output from the drive (it
# drops each file's cached pages before reading it, and again after).
#
# 7: over L, throughput against what `openssl speed -evp sha1` reports for one processor, like
#    target 4; higher is better, so the ratios are tessivar / openssl. The L outputs are cached
#    and read with --cached, so the row measures verification itself; the second ratio reads
#    them from the drive, as --verify does by default, and measures the drive as much. As in
#    target 4, a further ratio compares with `openssl speed -elapsed` (wall time on both sides),
#    so that other load on a shared machine weighs on both alike.
# 8: over S, wall time against `sha1sum -c` of the manifest tessivar writes for the same outputs,
#    run from inside the destination. Verification leaves the outputs out of the cache, so
#    sha1sum, which always runs right after it, reads them from the drive as well.

# verify_rate NAME BYTES [OPTIONS]: MB/s of one verification of NAME's outputs; fails unless all
# are ok.
verify_rate() {
    local seconds
    seconds=$(time_once "cd '$WORK' && CLI --verify ${3:-} --config '$WORK/$1.json'") || return 1
    divide "$2" "$(awk -v s="$seconds" 'BEGIN { print s * 1000000 }')" 1
}

# cache_tree FOLDER: reads every file below FOLDER once, so that it is in the page cache.
cache_tree() { find "$1" -type f -exec cat {} + >/dev/null; }

bench_verify_large() {
    echo "== 7. Verify over L ($L_FILES files of 8 MiB) (MB/s) vs openssl speed -evp sha1"
    make_tree L "$L_FOLDERS" "$((L_FILES / L_FOLDERS))" $((8 << 20)) jpg || return 1
    write_config l "$WORK/L"
    forget l
    tessivar l || return 1
    local bytes=$((L_FILES * (8 << 20))) pair cached drive reported elapsed
    local cached_rates=() drive_rates=() openssl=() openssl_elapsed=() ratios=() drive_ratios=()
    local elapsed_ratios=()
    verify_rate l "$bytes" >/dev/null && openssl_sha1_rate >/dev/null || return 1
    for ((pair = 1; pair <= PAIRS; pair++)); do
        cache_tree "$WORK/l.out"
        cached=$(verify_rate l "$bytes" --cached) || return 1
        reported=$(openssl_sha1_rate)
        elapsed=$(openssl_sha1_rate -elapsed)
        drive=$(verify_rate l "$bytes") || return 1
        cached_rates+=("$cached")
        openssl_elapsed+=("$elapsed")
        elapsed_ratios+=("$(divide "$cached" "$elapsed")")
        drive_rates+=("$drive")
        openssl+=("$reported")
        ratios+=("$(divide "$cached" "$reported")")
        drive_ratios+=("$(divide "$drive" "$reported")")
        printf '  pair %d: tessivar --cached %6.0f MB/s  openssl %6.0f MB/s  ratio %s;' "$pair" \
            "$cached" "$reported" "${ratios[-1]}"
        printf '  openssl -elapsed %6.0f MB/s  ratio %s;  from the drive %6.0f MB/s  ratio %s\n' \
            "$elapsed" "${elapsed_ratios[-1]}" "$drive" "${drive_ratios[-1]}"
    done
    report_ratios verify_large "$(median "${cached_rates[@]}")" "$(median "${openssl[@]}")" \
        "${ratios[@]}"
    report_ratios verify_elapsed "$(median "${cached_rates[@]}")" \
        "$(median "${openssl_elapsed[@]}")" "${elapsed_ratios[@]}"
    report_ratios verify_drive "$(median "${drive_rates[@]}")" "$(median "${openssl[@]}")" \
        "${drive_ratios[@]}"
    forget l
}

bench_verify_small() {
    echo "== 8. Verify over S ($S_FILES files of 2 KiB) vs sha1sum -c of its manifest"
    make_tree S "$S_FOLDERS" "$((S_FILES / S_FOLDERS))" 2048 jpg,xmp,png || return 1
    write_config s "$WORK/S"
    if [ ! -f "$WORK/s.db" ]; then
        tessivar s || return 1
    fi
    (cd "$WORK" && CLI --manifest "$WORK/s.sha1" --config "$WORK/s.json" >/dev/null 2>&1) ||
        return 1
    alternate verify_small "$PAIRS" \
        : "cd '$WORK' && CLI --verify --config '$WORK/s.json'" \
        : "cd '$WORK/s.out' && sha1sum --quiet -c '$WORK/s.sha1'"
    echo "   the floor: each output read once from the drive and hashed, on the job's four threads"
    alternate verify_small_floor "$PAIRS" \
        : "cd '$WORK' && CLI --verify --config '$WORK/s.json'" \
        : "'$BUILD/bench/engine/bench_floor_verify' '$WORK/s.sha1' '$WORK/s.out' 4"
}
