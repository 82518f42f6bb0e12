# Target 4: SHA-1 of a cached 1 GiB file through sha1_of_file, against the throughput that
# `openssl speed` reports for the same digest and block size. Higher is better here, so the
# ratio is engine / openssl.

openssl_sha1_rate() {
    openssl speed -evp sha1 -bytes 4194304 -seconds 2 2>/dev/null |
        awk '$1 == "sha1" { sub("k", "", $2); printf "%.1f", $2 / 1000 }'
}

bench_sha1() {
    echo "== 4. SHA-1 of a cached 1 GiB file (MB/s) vs openssl speed -evp sha1 -bytes 4194304"
    MAKE_TREE "$WORK/H" 1 1 $((1 << 30)) bin || return 1
    local file="$WORK/H/d0000/img_0000000.bin" ours=() theirs=() ratios=() a b pair
    "$BUILD/bench/engine/bench_sha1" "$file" 1 >/dev/null && openssl_sha1_rate >/dev/null
    for ((pair = 1; pair <= PAIRS; pair++)); do
        a=$("$BUILD/bench/engine/bench_sha1" "$file" 2) || return 1
        b=$(openssl_sha1_rate)
        ours+=("$a")
        theirs+=("$b")
        ratios+=("$(divide "$a" "$b")")
        printf '  pair %d: tessivar %8.1f MB/s  openssl %8.1f MB/s  ratio %s\n' \
            "$pair" "$a" "$b" "${ratios[-1]}"
    done
    report_ratios sha1 "$(median "${ours[@]}")" "$(median "${theirs[@]}")" "${ratios[@]}"
    rm -rf "$WORK/H"
}
