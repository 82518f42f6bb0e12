# Target 4: SHA-1 of a cached 1 GiB file through sha1_of_file, against the throughput that
# `openssl speed` reports for the same digest and block size. Higher is better here, so the
# ratios are engine / openssl. `openssl speed` divides by the processor time it used; the first
# comparison does the same for the engine, the second compares wall times (`-elapsed`).

# openssl_sha1_rate [-elapsed]: MB/s as `openssl speed` reports it.
openssl_sha1_rate() {
    openssl speed "$@" -evp sha1 -bytes 4194304 -seconds 2 2>/dev/null |
        awk '$1 == "sha1" { sub("k", "", $2); printf "%.1f", $2 / 1000 }'
}

bench_sha1() {
    echo "== 4. SHA-1 of a cached 1 GiB file (MB/s) vs openssl speed -evp sha1 -bytes 4194304"
    MAKE_TREE "$WORK/H" 1 1 $((1 << 30)) bin || return 1
    local file="$WORK/H/d0000/img_0000000.bin" pair ours wall processor theirs elapsed
    local walls=() processors=() openssl=() openssl_elapsed=() ratios=() wall_ratios=()
    "$BUILD/bench/engine/bench_sha1" "$file" 1 >/dev/null && openssl_sha1_rate >/dev/null
    for ((pair = 1; pair <= PAIRS; pair++)); do
        ours=$("$BUILD/bench/engine/bench_sha1" "$file" 2) || return 1
        read -r wall processor <<<"$ours"
        theirs=$(openssl_sha1_rate)
        elapsed=$(openssl_sha1_rate -elapsed)
        walls+=("$wall")
        processors+=("$processor")
        openssl+=("$theirs")
        openssl_elapsed+=("$elapsed")
        ratios+=("$(divide "$processor" "$theirs")")
        wall_ratios+=("$(divide "$wall" "$elapsed")")
        printf '  pair %d: processor time: tessivar %6.0f MB/s  openssl %6.0f MB/s  ratio %s;' \
            "$pair" "$processor" "$theirs" "${ratios[-1]}"
        printf '  wall time: %6.0f / %6.0f MB/s  ratio %s\n' "$wall" "$elapsed" "${wall_ratios[-1]}"
    done
    report_ratios sha1 "$(median "${processors[@]}")" "$(median "${openssl[@]}")" "${ratios[@]}"
    report_ratios sha1_wall "$(median "${walls[@]}")" "$(median "${openssl_elapsed[@]}")" \
        "${wall_ratios[@]}"
    rm -rf "$WORK/H"
}
