# Targets 2 and 3: a first run (hash, copy, outputs and rows on disk at the end) against
# `rsync -a` followed by `sync`. Both start from an empty destination with the removal flushed.

# first_run ID TREE: alternates a first job over $WORK/TREE with rsync of the same tree.
first_run() {
    local id=$1 tree=$2 name
    name=$(echo "$tree" | tr '[:upper:]' '[:lower:]')
    write_config "$name" "$WORK/$tree"
    alternate "$id" "$PAIRS" \
        "forget $name" "tessivar $name" \
        "empty_copy '$WORK/$tree.rsync'" "rsync -a '$WORK/$tree/' '$WORK/$tree.rsync/' && sync"
}

bench_first_large() {
    echo "== 2. First run over L ($L_FILES files of 8 MiB) vs rsync -a && sync"
    make_tree L "$L_FOLDERS" "$((L_FILES / L_FOLDERS))" $((8 << 20)) jpg || return 1
    first_run first_large L
    # The copies take gigabytes: give the space back before the next target.
    forget l
    empty_copy "$WORK/L.rsync"
}

bench_first_small() {
    echo "== 3. First run over S ($S_FILES files of 2 KiB) vs rsync -a && sync"
    make_tree S "$S_FOLDERS" "$((S_FILES / S_FOLDERS))" 2048 jpg,xmp,png || return 1
    first_run first_small S
    echo "   the floor: cp -r && sync"
    alternate first_small_floor "$PAIRS" \
        "forget s" "tessivar s" \
        "empty_copy '$WORK/S.cp'" "cp -r '$WORK/S' '$WORK/S.cp' && sync"
    empty_copy "$WORK/S.cp"
    echo "   the least a copy needs that keeps the engine's promises, without its state: each file"
    echo "   hashed, written under a temporary name with its source's times, looked at, renamed"
    echo "   and looked at again; one flush at the end; the job's four threads"
    alternate first_small_promises "$PAIRS" \
        "forget s" "tessivar s" \
        "empty_copy '$WORK/S.floor'" "'$BUILD/bench/engine/bench_floor_first_run' '$WORK/S' '$WORK/S.floor' 4"
    empty_copy "$WORK/S.floor"
}
