# Target 1: a re-run over S that finds every file already processed, against rsync's own quick
# check (size and modification time) with nothing to copy.

bench_no_change() {
    echo "== 1. No-change re-run over S ($S_FILES files) vs rsync -a with nothing to do"
    make_tree S "$S_FOLDERS" "$((S_FILES / S_FOLDERS))" 2048 jpg,xmp,png || return 1
    write_config s "$WORK/S"
    # Reuses what target 3 left behind when it ran; otherwise makes it.
    if [ ! -f "$WORK/s.db" ]; then
        tessivar s || return 1
    fi
    if [ ! -d "$WORK/S.rsync" ]; then
        rsync -a "$WORK/S/" "$WORK/S.rsync/" || return 1
    fi
    check_nothing_to_do s "$S_FILES" || return 1
    alternate no_change "$PAIRS" : "tessivar s" : "rsync -a '$WORK/S/' '$WORK/S.rsync/'"
    echo "   the floor: the state read, both trees listed with each name's status, each looked up"
    floor_no_change s "$WORK/S" "$S_FILES" || return 1
    alternate no_change_floor "$PAIRS" : "tessivar s" : "floor_no_change s '$WORK/S'"
}

# floor_no_change NAME SOURCE [COUNT]: the least a no-change re-run of NAME over SOURCE needs to
# do; with COUNT, fails unless it finds every one of COUNT files unchanged on both sides.
floor_no_change() {
    local found
    found=$("$BUILD/bench/engine/bench_floor_no_change" "$WORK/$1.db" "$2" "$WORK/$1.out") ||
        return 1
    if [ -n "${3:-}" ] &&
        [ "$found" != "source $3 names, $3 unchanged; destination $3 names, $3 unchanged" ]; then
        echo "  the floor did not find every file unchanged: $found" >&2
        return 1
    fi
}

# check_nothing_to_do NAME COUNT [OPTIONS...]: the job, with OPTIONS, must skip all COUNT files as
# already processed.
check_nothing_to_do() {
    local summary
    summary=$(cd "$WORK" && CLI --config "$WORK/$1.json" "${@:3}" 2>/dev/null | grep '^Risultato:')
    if [ "$summary" != "Risultato: convertiti=0 copiati=0 saltati=$2 errori=0" ]; then
        echo "  expected every file skipped, got: $summary" >&2
        return 1
    fi
}
