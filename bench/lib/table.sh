# Turns the summary lines the targets recorded into the Markdown table of the results.

machine_line() {
    local cpu disk_device rotational fs
    cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
    fs=$(df -T "$WORK" | awk 'NR == 2 { print $2 }')
    disk_device=$(df "$WORK" | awk 'NR == 2 { sub("/dev/", "", $1); print $1 }')
    rotational=$(lsblk -dno ROTA "/dev/$disk_device" 2>/dev/null | tr -d ' ')
    case "$rotational" in
        0) rotational="solid-state" ;;
        1) rotational="reported rotational" ;;
        *) rotational="kind unknown" ;;
    esac
    printf '%s cores (%s), %s GiB memory, %s on %s (%s), %s\n' "$(nproc)" "$cpu" \
        "$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)" "$fs" \
        "$disk_device" "$rotational" "$(date -u '+%Y-%m-%d')"
}

# summary_field ID N: the Nth field after the ID of the line recorded for ID.
summary_field() { awk -v id="$1" -v n="$2" '$1 == id { v = $(n + 1) } END { print v }' "$BENCH_SUMMARY"; }

# ratio_row NUMBER ID WHAT UNIT DIGITS TARGET [FLOOR_ID]
# FLOOR_ID names the comparison of the engine with the row's floor (the row's own ID when its
# anchor is the floor).
ratio_row() {
    local number=$1 id=$2 what=$3 unit=$4 digits=$5 target=$6 floor=${7:-} floor_cells="| | |"
    [ -n "$(summary_field "$id" 1)" ] || return 0
    if [ -n "$floor" ] && [ -n "$(summary_field "$floor" 2)" ]; then
        floor_cells=$(printf '| %.*f %s | **%.2f** (%.2f - %.2f) |' "$digits" \
            "$(summary_field "$floor" 2)" "$unit" "$(summary_field "$floor" 3)" \
            "$(summary_field "$floor" 4)" "$(summary_field "$floor" 5)")
    fi
    printf '| %s | %s | %.*f %s | %.*f %s | **%.2f** | %.2f - %.2f %s %s |\n' "$number" "$what" \
        "$digits" "$(summary_field "$id" 1)" "$unit" "$digits" "$(summary_field "$id" 2)" "$unit" \
        "$(summary_field "$id" 3)" "$(summary_field "$id" 4)" "$(summary_field "$id" 5)" \
        "$floor_cells" "$target"
}

print_table() {
    echo "Machine: $(machine_line)"
    echo "Sizes: S $S_FILES files, L $L_FILES files of 8 MiB, R $R_FILES RAW files," \
        "$PAIRS pairs after a warm-up pair. Row 6's ratio is the re-run time over all files" \
        "divided by ten times the time over a tenth (1.0 is linear; below 1.0 the fixed cost" \
        "of a job shows)."
    echo
    echo "| # | Comparison | Tessivar (median) | Anchor (median) | Ratio (median) | Range | Floor (median) | To the floor (range) | Target |"
    echo "|---|---|---|---|---|---|---|---|---|"
    ratio_row 1 no_change "No-change re-run over S vs \`rsync -a\` with nothing to do" s 3 "≤ 0.5; ≤ 1.5 × the floor" \
        no_change_floor
    ratio_row 2 first_large "First run over L vs \`rsync -a && sync\`" s 3 "≤ 0.8"
    ratio_row 3 first_small "First run over S vs \`rsync -a && sync\`" s 3 "≤ 1.1 × the floor (\`cp -r && sync\`)" \
        first_small_floor
    ratio_row 3 first_small_promises "The same vs the least a first run needs that keeps each copy's promises (hashed, temporary name, times, looked at, renamed; one flush)" s 3 ""
    ratio_row 4 sha1 "SHA-1 of a cached 1 GiB file vs what \`openssl speed -evp sha1\` reports" MB/s 0 "≥ 0.9"
    ratio_row 4 sha1_elapsed "The same vs \`openssl speed -elapsed\` (wall time on both sides)" MB/s 0 "≥ 0.9"
    ratio_row 5 raw "RAW files, converter 50 ms, 4 workers, vs the ideal" s 3 "≤ 1.1"
    ratio_row 7 verify_large "\`--verify --cached\` over cached L vs what \`openssl speed -evp sha1\` reports" MB/s 0 "≥ 0.9"
    ratio_row 7 verify_elapsed "The same vs \`openssl speed -elapsed\`" MB/s 0 "≥ 0.9"
    ratio_row 7 verify_drive "The same read from the drive (\`--verify\`)" MB/s 0 ""
    ratio_row 8 verify_small "\`--verify\` over S vs \`sha1sum -c\` of its manifest" s 3 "≤ 0.4; ≤ 1.2 × the floor" \
        verify_small_floor
    ratio_row 13 verify_window "Verify over S from the window vs \`tessivar-cli --verify\`" s 3 "≤ 1.2"
    ratio_row 9 wine "100 conversions through Wine vs the native stand-in, 1 worker" s 3 \
        "≤ 100 ms more per conversion"
    ratio_row 10 exfat_no_change "No-change re-run onto an exFAT drive (\`exfat-fuse\`, loop image) vs \`rsync -a\` onto it" s 3 "≤ 0.5"
    ratio_row 11 nas_no_change "No-change re-run onto a NAS stand-in (FUSE, 1 ms per status call), 4 workers, vs \`rsync -a\` onto it" s 3 "≤ 0.25"
    ratio_row 12 windows_no_change "Under Wine: no-change re-run of \`tessivar-cli.exe\` over 3,000 files vs a program listing the tree and asking each output's attributes" s 3 "≤ 2.0" windows_no_change
    ratio_row 12 windows_first "Under Wine: first run of \`tessivar-cli.exe\` over 3,000 files vs a program copying each under a temporary name, flushed and renamed" s 3 "≤ 1.5" windows_first
    ratio_row 14 second_first "First run from a card (FUSE, $CARD_RATE MB/s) to two destinations vs the same run to one" s 3 "≤ 1.15"
    ratio_row 14 second_separate "The same vs two one-destination runs, one to each" s 3 "≤ 0.6"
    ratio_row 14 second_bytes "Bytes read from the card (counted by the FUSE layer): two destinations vs one" MB 0 "≤ 1.02"
    ratio_row 14 second_no_change "No-change re-run over S to two destinations vs to one" s 3 "≤ 1.3"
    if [ -n "$(summary_field scale_memory 1)" ]; then
        printf '| 6 | Peak memory over %s files: first (dry) run / no-change re-run | %s / %s MB | | | | < 500 MB |\n' \
            "$M_FILES" "$(summary_field scale_memory 1)" "$(summary_field scale_memory 2)"
        printf '| 6 | No-change re-run over %s / %s / %s files | %.3f / %.3f / %.3f s | | **%.2f** | | linear (1.0) |\n' \
            "$((M_FILES / 10))" "$((3 * M_FILES / 10))" "$M_FILES" "$(summary_field scale_time 1)" \
            "$(summary_field scale_time 2)" "$(summary_field scale_time 3)" \
            "$(divide "$(summary_field scale_time 3)" "$(awk -v t="$(summary_field scale_time 1)" 'BEGIN { print t * 10 }')")"
    fi
    echo
    if [ -n "$(summary_field second_bytes 1)" ]; then
        echo "Card of row 14: $C_FILES RAW files of 8 MiB (the stand-in converter, no delay) and" \
            "$C_FILES JPEGs of 4 MiB; every read a program makes reaches the FUSE layer, none comes" \
            "from the cache, so the converter's read of a RAW counts beside the engine's."
    fi
    if [ -n "$(summary_field wine_cost 1)" ]; then
        echo "Wine: $(summary_field wine_cost 1) ms more per conversion than the native stand-in."
    fi
    if [ -n "$(summary_field nas_workers 1)" ]; then
        echo "NAS stand-in, no-change re-run with 1 / 8 / 16 workers:" \
            "$(summary_field nas_workers 1) / $(summary_field nas_workers 2) / $(summary_field nas_workers 3) s."
    fi
    if [ -n "$(summary_field verify_window_beat 1)" ]; then
        echo "Window verify: the longest gap between two beats of a 200 ms timer was" \
            "$(summary_field verify_window_beat 1) - $(summary_field verify_window_beat 2) ms;" \
            "the interface thread's longest event took at most" \
            "$(summary_field verify_window_beat 3) ms of processor time."
    fi
    if [ -n "$(summary_field raw_overhead 1)" ]; then
        echo "RAW: $(summary_field raw_overhead 1) ms per conversion beyond the converter's 50 ms" \
            "(the converter started straight from \`xargs -P4\`: $(summary_field raw_overhead 2) ms)."
    fi
    if [ -n "$(summary_field sha1_processor 1)" ]; then
        printf 'SHA-1: sha1_of_file hashes %.0f MB per second of processor time, both its threads counted.\n' \
            "$(summary_field sha1_processor 1)"
    fi
    if [ -n "$(summary_field callgrind 1)" ]; then
        echo "Callgrind, no-change re-run over $(summary_field callgrind 1) files:" \
            "$(summary_field callgrind 3) instructions per file," \
            "$(summary_field callgrind 4) for each further file."
    fi
}
