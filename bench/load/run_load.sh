#!/usr/bin/env bash
# The load run: a generated tree of 1,000,000 small files in 20,000 folders, backed up to the end
# by tessivar-cli with the stand-in converter, then run again with nothing changed. Prints the
# peak memory and the wall time of both runs. Not part of the tests: it needs several GiB of disk,
# two million inodes and some minutes.
#
# Usage: bench/load/run_load.sh [BUILD_DIR] [WORK_DIR] [FILES] [FOLDERS]
#   BUILD_DIR  the CMake build folder (default: build)
#   WORK_DIR   where the tree, the destination and the state go (default: a new temporary folder;
#              removed at the end unless KEEP_LOAD_TREE=1)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d -t tessivar-load.XXXXXX)}
files=${3:-1000000}
folders=${4:-20000}

cli="$build/src/cli/tessivar-cli"
converter="$build/tests/support/fake_dng_converter"
for program in "$cli" "$converter" /usr/bin/time; do
    [[ -x "$program" ]] || { echo "missing $program (build first)" >&2; exit 2; }
done

cleanup() {
    if [[ "${KEEP_LOAD_TREE:-0}" != 1 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

mkdir -p "$work"
echo "generating $files files in $folders folders below $work/src ..."
generate_start=$(date +%s)
python3 "$here/make_tree.py" "$work/src" "$files" "$folders"
echo "generated in $(( $(date +%s) - generate_start )) s"

cat > "$work/config.json" <<JSON
{
  "source": "$work/src",
  "dest": "$work/dest",
  "adobe": "$converter",
  "db": "$work/state.db",
  "log": "$work/logs/load.log"
}
JSON

# Runs the job once under /usr/bin/time; prints "label: peak KiB, wall time, exit status".
run_once() {
    local label=$1
    local status=0
    (cd "$work" && /usr/bin/time -v -o "$work/$label.time" "$cli" >"$work/$label.out" \
        2>"$work/$label.err") || status=$?
    local peak wall
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$label.time")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$label.time")
    echo "$label: peak memory ${peak} KiB ($(( peak / 1024 )) MiB), wall time ${wall}," \
         "exit status ${status}, $(grep -c '' "$work/$label.out") output lines"
    grep -E '^(File trovati|Risultato|STATUS)' "$work/$label.out" | sed 's/^/    /'
}

run_once first_run
run_once no_change_rerun
