# Trees, settings and the commands under test. Needs BUILD (the build folder) and WORK (the
# temporary folder, removed by run.sh at the end).

CLI() { "$BUILD/src/cli/tessivar-cli" "$@"; }
MAKE_TREE() { "$BUILD/bench/engine/bench_make_tree" "$@"; }
CONVERTER="$BUILD/tests/support/fake_dng_converter"

# make_tree NAME FOLDERS FILES BYTES EXTS: generates $WORK/NAME unless it is there already.
make_tree() {
    local name=$1
    shift
    [ -d "$WORK/$name" ] && return 0
    MAKE_TREE "$WORK/$name" "$@"
}

# write_config NAME SOURCE [DEST] [DB] [DRY_RUN]: a job over SOURCE, by default into
# $WORK/NAME.out with its own state file $WORK/NAME.db; every copy kind on, four workers.
write_config() {
    local name=$1 source=$2 dest=${3:-$WORK/$1.out} db=${4:-$WORK/$1.db} dry_run=${5:-false}
    cat >"$WORK/$name.json" <<JSON
{
  "source": "$source",
  "dest": "$dest",
  "adobe": "$CONVERTER",
  "copy_jpg_only": true,
  "copy_xmp_acr": true,
  "copy_other_media": true,
  "copy_dng": true,
  "workers": 4,
  "dry_run": $dry_run,
  "db": "$db",
  "log": "$WORK/logs/tessivar.log"
}
JSON
}

# tessivar NAME: one job with the settings of NAME; fails unless it completes without errors.
tessivar() { (cd "$WORK" && CLI --config "$WORK/$1.json" >/dev/null 2>&1); }

# forget NAME: removes the outputs and the state of NAME, and flushes the removal, so that
# the next job is a first run that pays for nothing left over.
forget() {
    rm -rf "$WORK/$1.out" "$WORK/$1.db" "$WORK/$1.db-journal"
    sync
}

# empty_copy FOLDER: removes an anchor's copy and flushes the removal.
empty_copy() {
    rm -rf "$1"
    sync
}
