# Target 4: SHA-1 of a cached 1 GiB file through sha1_of_file, against the throughput that
# `openssl speed` reports for the same digest and block size. Higher is better here, so the
# ratios are engine / openssl. Ours is bytes per second of wall time. `openssl speed` hashes
# one buffer in memory and by default divides by the processor time it used, which on an idle
# machine is its wall time; the second comparison asks it for wall time (`-elapsed`), so that
# other load on the machine weighs on both sides alike.

# openssl_sha1_rate [-elapsed]: MB/s as `openssl speed` reports it.
openssl_sha1_rate() {
    openssl speed "$@" -evp sha1 -bytes 4194304 -seconds 2 2>/dev/null |
        awk '$1 == "sha1" { sub("k", "", $2); printf "%.1f", $2 / 1000 }'
}

bench_sha1() {
    echo "== 4. SHA-1 of a cached 1 GiB file (MB/s) vs openssl speed -evp sha1 -bytes 4194304"
    MAKE_TREE "$WORK/H" 1 1 $((1 << 30)) bin || return 1
    # The new file's writeback would otherwise run through the first pairs.
    sync
    local file="$WORK/H/d0000/img_0000000.bin" pair ours wall processor reported elapsed
    local walls=() processors=() openssl=() openssl_elapsed=() ratios=() elapsed_ratios=()
    "$BUILD/bench/engine/bench_sha1" "$file" 1 >/dev/null && openssl_sha1_rate >/dev/null
    for ((pair = 1; pair <= PAIRS; pair++)); do
        ours=$("$BUILD/bench/engine/bench_sha1" "$file" 2) || return 1
        read -r wall processor <<<"$ours"
        reported=$(openssl_sha1_rate)
        elapsed=$(openssl_sha1_rate -elapsed)
        walls+=("$wall")
        processors+=("$processor")
        openssl+=("$reported")
        openssl_elapsed+=("$elapsed")
        ratios+=("$(divide "$wall" "$reported")")
        elapsed_ratios+=("$(divide "$wall" "$elapsed")")
        printf '  pair %d: tessivar %6.0f MB/s (%6.0f per processor second)  openssl %6.0f MB/s' \
            "$pair" "$wall" "$processor" "$reported"
        printf ' ratio %s;  openssl -elapsed %6.0f MB/s  ratio %s\n' "${ratios[-1]}" "$elapsed" \
            "${elapsed_ratios[-1]}"
    done
    report_ratios sha1 "$(median "${walls[@]}")" "$(median "${openssl[@]}")" "${ratios[@]}"
    report_ratios sha1_elapsed "$(median "${walls[@]}")" "$(median "${openssl_elapsed[@]}")" \
        "${elapsed_ratios[@]}"
    echo "sha1_processor $(median "${processors[@]}")" >>"$BENCH_SUMMARY"
    rm -rf "$WORK/H"
}
