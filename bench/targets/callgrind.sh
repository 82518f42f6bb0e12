# The instruction count of the no-change path, which unlike wall time does not move with the
# load of the machine. Two trees of different sizes give the cost of one more file apart from
# the fixed cost of starting a job.

bench_callgrind() {
    echo "== Instructions per file of a no-change re-run (callgrind)"
    local big=$((CG_FILES / 100)) small=$((CG_FILES / 1000))
    make_tree C "$big" 100 2048 jpg,xmp,png 21 && make_tree C1 "$small" 100 2048 jpg,xmp,png 22 ||
        return 1
    write_config c "$WORK/C"
    write_config c1 "$WORK/C1"
    forget c && tessivar c && forget c1 && tessivar c1 || return 1
    local ir_big ir_small per_file marginal
    ir_big=$(instructions c) && ir_small=$(instructions c1) || return 1
    per_file=$(divide "$ir_big" "$CG_FILES" 0)
    marginal=$(divide "$((ir_big - ir_small))" "$((CG_FILES - small * 100))" 0)
    printf '  %d files: %s instructions, %s per file; each further file %s\n' \
        "$CG_FILES" "$ir_big" "$per_file" "$marginal"
    echo "callgrind $CG_FILES $ir_big $per_file $marginal" >>"$BENCH_SUMMARY"
    check_instructions "$marginal"
}

# check_instructions PER_FILE: with BENCH_INSTRUCTIONS_RECORDED set, fails when PER_FILE is more
# than a tenth above it.
check_instructions() {
    local recorded=${BENCH_INSTRUCTIONS_RECORDED:-}
    [ -n "$recorded" ] || return 0
    if [ "$1" -gt $((recorded + recorded / 10)) ]; then
        echo "  more instructions per file than recorded: $1 against $recorded" \
            "(bench/no-change-instructions)" >&2
        return 1
    fi
    echo "  within a tenth of the $recorded recorded in bench/no-change-instructions"
}

# instructions NAME: total instructions of one job under callgrind, every thread included.
instructions() {
    local out="$WORK/callgrind.$1.out"
    (cd "$WORK" && valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$BUILD/src/cli/tessivar-cli" --config "$WORK/$1.json" >/dev/null 2>&1) || return 1
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
