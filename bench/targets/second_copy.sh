# Target 14: the second copy made in the same job. Its source is a card: RAW files of 8 MiB (the
# stand-in converter, no delay) and JPEGs of 4 MiB behind bench_slow_passthrough, which hands out
# reads at $CARD_RATE MB/s in all, none from the kernel's cache, and counts the bytes it hands out
# (root only, as rows 10 and 11). Each round times, one after another: the first run to two
# destinations, the same first run to one, and the same to the second destination alone (the
# second job a photographer runs today); then a no-change re-run over S to two destinations
# against the one-destination re-run (row 1's job). Until the runner takes --second-dest, the
# one-destination runs are measured and the target fails saying so.

CARD_RATE=${BENCH_CARD_RATE:-40}

# second_dest_missing: says so when the runner takes no second destination.
second_dest_missing() {
    local help
    help=$(CLI --help 2>/dev/null)
    if [[ $help != *--second-dest* ]]; then
        echo "  two destinations left out: tessivar-cli takes no --second-dest yet" >&2
        return 0
    fi
    return 1
}

# card_job NAME [OPTIONS...]: the job of NAME with OPTIONS; fails unless it completes without
# errors. Its summary line is kept in $WORK/NAME.result.
card_job() {
    local name=$1
    shift
    (cd "$WORK" && CLI --config "$WORK/$name.json" "$@" 2>/dev/null) |
        grep '^Risultato:' >"$WORK/$name.result"
    [ "${PIPESTATUS[0]}" = 0 ]
}

card_bytes() { tr -d ' \n' <"$WORK/card.count"; }

# timed_card_job NAME [OPTIONS...]: prints "SECONDS BYTES_READ" of a first run of NAME.
timed_card_job() {
    local name=$1 before seconds
    shift
    forget "$name" && empty_copy "$WORK/$name.second" || return 1
    before=$(card_bytes)
    seconds=$(time_once "card_job $name ${*:+$(printf '%q ' "$@")}") || return 1
    echo "$seconds $(($(card_bytes) - before))"
}

# listing FOLDER: each file below FOLDER with its size, in order.
listing() { (cd "$1" && find . -type f -printf '%P %s\n' | LC_ALL=C sort); }

# check_two_copies: the two-destination job converted each RAW once and left the same files in
# both destinations, every source file there.
check_two_copies() {
    if ! grep -q "^Risultato: convertiti=$C_FILES .* errori=0\$" "$WORK/card_both.result"; then
        echo "  expected $C_FILES conversions and no error, got: $(cat "$WORK/card_both.result")" >&2
        return 1
    fi
    if ! cmp -s <(listing "$WORK/card_both.out") <(listing "$WORK/card_both.second"); then
        echo "  the two destinations differ" >&2
        return 1
    fi
    if [ "$(listing "$WORK/card_both.second" | grep -c '\.dng ')" != "$C_FILES" ] ||
        [ "$(listing "$WORK/card_both.second" | grep -c '\.jpg ')" != "$C_FILES" ]; then
        echo "  the second destination lacks outputs" >&2
        return 1
    fi
}

mount_card() {
    local mount=$WORK/card
    mkdir -p "$mount"
    "$BUILD/bench/fuse/bench_slow_passthrough" --status-ms=0 --read-rate="$CARD_RATE" \
        --count-reads="$WORK/card.count" --uncached "$WORK/card.files" "$mount" &&
        wait_for_mount "$mount" || return 1
    BENCH_MOUNTS+=("$mount")
}

bench_second_copy() {
    echo "== 14. First run from a card ($C_FILES RAW + $C_FILES JPEG, $CARD_RATE MB/s) to two" \
        "destinations vs to one, and vs two one-destination runs"
    local why
    if why=$(drive_bench_missing); then
        echo "  left out: $why"
        return 0
    fi
    if [ ! -x "$BUILD/bench/fuse/bench_slow_passthrough" ]; then
        echo "  left out: bench_slow_passthrough was not built (libfuse3-dev is missing)"
        return 0
    fi
    local folders=$((C_FILES >= 100 ? C_FILES / 100 : 1))
    if [ ! -d "$WORK/card.files" ]; then
        MAKE_TREE "$WORK/card.files" "$folders" "$((C_FILES / folders))" $((8 << 20)) cr2 &&
            MAKE_TREE "$WORK/card.files" "$folders" "$((C_FILES / folders))" $((4 << 20)) jpg 2 ||
            return 1
    fi
    mount_card || return 1
    local status=0
    second_copy_rounds || status=1
    unmount_bench_drives
    forget card_one && forget card_other && forget card_both && empty_copy "$WORK/card_both.second"
    return $status
}

second_copy_rounds() {
    write_config card_one "$WORK/card"
    write_config card_other "$WORK/card"
    write_config card_both "$WORK/card"
    local both=1
    second_dest_missing && both=0
    local both_run="card_both --second-dest $WORK/card_both.second"
    local one two other pair
    local one_times=() two_times=() sums=() to_one=() to_two=() bytes_one=() bytes_two=() bytes=()
    # The warm-up round also checks what the two-destination job leaves behind.
    timed_card_job card_one >/dev/null || return 1
    if [ $both = 1 ]; then
        timed_card_job $both_run >/dev/null && check_two_copies || return 1
    fi
    timed_card_job card_other >/dev/null || return 1
    for ((pair = 1; pair <= PAIRS; pair++)); do
        if [ $both = 1 ]; then
            two=$(timed_card_job $both_run) || return 1
        fi
        one=$(timed_card_job card_one) || return 1
        other=$(timed_card_job card_other) || return 1
        one_times+=("${one% *}")
        bytes_one+=("${one#* }")
        sums+=("$(awk -v a="${one% *}" -v b="${other% *}" 'BEGIN { printf "%.4f", a + b }')")
        if [ $both = 0 ]; then
            printf '  round %d: one destination %7.3fs, %s MB read; again to another %7.3fs\n' \
                "$pair" "${one% *}" "$(divide "${one#* }" 1e6 0)" "${other% *}"
            continue
        fi
        two_times+=("${two% *}")
        bytes_two+=("${two#* }")
        to_one+=("$(divide "${two% *}" "${one% *}")")
        to_two+=("$(divide "${two% *}" "${sums[-1]}")")
        bytes+=("$(divide "${two#* }" "${one#* }")")
        printf '  round %d: two destinations %7.3fs  one %7.3fs  two runs %7.3fs  ratios %s %s;' \
            "$pair" "${two% *}" "${one% *}" "${sums[-1]}" "${to_one[-1]}" "${to_two[-1]}"
        printf ' MB read %s / %s, ratio %s\n' "$(divide "${two#* }" 1e6 0)" \
            "$(divide "${one#* }" 1e6 0)" "${bytes[-1]}"
    done
    if [ $both = 0 ]; then
        second_dest_missing
        return 1
    fi
    report_ratios second_first "$(median "${two_times[@]}")" "$(median "${one_times[@]}")" \
        "${to_one[@]}"
    report_ratios second_separate "$(median "${two_times[@]}")" "$(median "${sums[@]}")" \
        "${to_two[@]}"
    report_ratios second_bytes "$(divide "$(median "${bytes_two[@]}")" 1e6 1)" \
        "$(divide "$(median "${bytes_one[@]}")" 1e6 1)" "${bytes[@]}"
}

bench_second_no_change() {
    echo "== 14. No-change re-run over S ($S_FILES files) to two destinations vs to one"
    if second_dest_missing; then
        return 1
    fi
    make_tree S "$S_FOLDERS" "$((S_FILES / S_FOLDERS))" 2048 jpg,xmp,png || return 1
    write_config s "$WORK/S"
    # Reuses what targets 1 and 3 left behind when they ran; otherwise makes it.
    if [ ! -f "$WORK/s.db" ]; then
        tessivar s || return 1
    fi
    write_config s_both "$WORK/S"
    local both_run="tessivar_with s_both --second-dest '$WORK/s_both.second'"
    if [ ! -f "$WORK/s_both.db" ]; then
        eval "$both_run" || return 1
    fi
    check_nothing_to_do s "$S_FILES" || return 1
    check_nothing_to_do s_both "$S_FILES" --second-dest "$WORK/s_both.second" || return 1
    alternate second_no_change "$PAIRS" : "$both_run" : "tessivar s"
}

# tessivar_with NAME OPTIONS...: as tessivar NAME, with OPTIONS added.
tessivar_with() {
    local name=$1
    shift
    (cd "$WORK" && CLI --config "$WORK/$name.json" "$@" >/dev/null 2>&1)
}
