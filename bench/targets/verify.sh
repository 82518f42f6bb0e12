# Targets 7 and 8: --verify, which re-reads every recorded output from the drive (it drops each
# file's cached pages before reading it, and again after).
#
# 7: over L, throughput against what `openssl speed -evp sha1` reports for one processor, like
#    target 4; higher is better, so the ratio is tessivar / openssl.
# 8: over S, wall time against `sha1sum -c` of the manifest tessivar writes for the same outputs,
#    run from inside the destination. Verification leaves the outputs out of the cache, so
#    sha1sum, which always runs right after it, reads them from the drive as well.

# verify_rate NAME BYTES: MB/s of one verification of NAME's outputs; fails unless all are ok.
verify_rate() {
    local seconds
    seconds=$(time_once "cd '$WORK' && CLI --verify --config '$WORK/$1.json'") || return 1
    divide "$2" "$(awk -v s="$seconds" 'BEGIN { print s * 1000000 }')" 1
}

bench_verify_large() {
    echo "== 7. Verify over L ($L_FILES files of 8 MiB) (MB/s) vs openssl speed -evp sha1"
    make_tree L "$L_FOLDERS" "$((L_FILES / L_FOLDERS))" $((8 << 20)) jpg || return 1
    write_config l "$WORK/L"
    forget l
    tessivar l || return 1
    local bytes=$((L_FILES * (8 << 20))) pair ours reported rates=() openssl=() ratios=()
    verify_rate l "$bytes" >/dev/null && openssl_sha1_rate >/dev/null || return 1
    for ((pair = 1; pair <= PAIRS; pair++)); do
        ours=$(verify_rate l "$bytes") || return 1
        reported=$(openssl_sha1_rate)
        rates+=("$ours")
        openssl+=("$reported")
        ratios+=("$(divide "$ours" "$reported")")
        printf '  pair %d: tessivar %6.0f MB/s  openssl %6.0f MB/s  ratio %s\n' "$pair" "$ours" \
            "$reported" "${ratios[-1]}"
    done
    report_ratios verify_large "$(median "${rates[@]}")" "$(median "${openssl[@]}")" "${ratios[@]}"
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
}
