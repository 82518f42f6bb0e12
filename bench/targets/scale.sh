# Target 6: peak memory of runs over M_FILES files, and the no-change re-run time at a tenth,
# three tenths and all of them. The tree nests so that one state file serves all three sizes:
# M/A/B holds a tenth, M/A three tenths, M everything. The files are empty and the first run
# is a dry run (every file listed, looked up, hashed and recorded as done, nothing copied):
# what is measured is the per-file bookkeeping, and the disk is spared creating and deleting
# another million files.

bench_scale() {
    local tenth=$((M_FILES / 10)) per_folder=100
    echo "== 6. Runs over $M_FILES files: peak memory, and re-run time at 10%, 30%, 100%"
    make_tree M/A/B $((tenth / per_folder)) $per_folder 0 jpg,xmp,png 11 &&
        make_tree M/A/C $((tenth / per_folder)) $per_folder 0 jpg,xmp,png 12 &&
        make_tree M/A/D $((tenth / per_folder)) $per_folder 0 jpg,xmp,png 13 &&
        make_tree M/E $((7 * tenth / per_folder)) $per_folder 0 jpg,xmp,png 14 || return 1
    write_config m "$WORK/M"
    write_config m_first "$WORK/M" "$WORK/m.out" "$WORK/m.db" true
    write_config m_b "$WORK/M/A/B" "$WORK/m.out/A/B" "$WORK/m.db"
    write_config m_a "$WORK/M/A" "$WORK/m.out/A" "$WORK/m.db"

    forget m
    local first rerun
    first=$(measured m_first) || return 1
    printf '  first run (dry run): %6.1fs  peak %6.1f MB\n' $first
    rerun=$(measured m) || return 1
    printf '  no-change re-run:    %6.1fs  peak %6.1f MB\n' $rerun

    local small=() middle=() whole=() round t
    for ((round = 1; round <= SCALE_ROUNDS; round++)); do
        t=$(time_once "tessivar m_b") && small+=("$t") || return 1
        t=$(time_once "tessivar m_a") && middle+=("$t") || return 1
        t=$(time_once "tessivar m") && whole+=("$t") || return 1
    done
    local t1 t3 t10
    t1=$(median "${small[@]}")
    t3=$(median "${middle[@]}")
    t10=$(median "${whole[@]}")
    printf '  no-change medians: %d files %.3fs, %d files %.3fs, %d files %.3fs\n' \
        "$tenth" "$t1" $((3 * tenth)) "$t3" "$M_FILES" "$t10"
    printf '  per %d files: %.3fs, %.3fs, %.3fs\n' "$tenth" "$t1" "$(divide "$t3" 3)" \
        "$(divide "$t10" 10)"
    echo "scale_memory ${first#* } ${rerun#* }" >>"$BENCH_SUMMARY"
    echo "scale_time $t1 $t3 $t10" >>"$BENCH_SUMMARY"
    forget m
}

# measured NAME: runs one job and prints "seconds peak_megabytes".
measured() {
    local report="$WORK/time.txt"
    (cd "$WORK" && /usr/bin/time -o "$report" -f '%e %M' \
        "$BUILD/src/cli/tessivar-cli" --config "$WORK/$1.json" >/dev/null 2>&1) || return 1
    awk '{ printf "%s %.1f", $1, $2 / 1024 }' "$report"
}
