#!/usr/bin/env bash
# Benchmarks Tessivar against the tools a user would pick instead, on trees generated under a
# temporary folder that is removed at the end.
#
#   bash bench/run.sh BUILD_DIR
#
# BUILD_DIR must hold a Release build. Environment:
#   BENCH_QUICK=1          small trees and two pairs: a smoke run of the whole suite
#   BENCH_ONLY="sha1 raw"  run only these targets (first_small no_change first_large sha1 raw
#                          scale callgrind verify_large verify_small verify_window wine exfat
#                          nas windows second_copy second_no_change)
#   BENCH_PAIRS=N          pairs per comparison (default 5)
#   BENCH_CARD_RATE=MB     how fast second_copy's card reads, in MB/s (default 40)
#   TMPDIR                 where the trees are generated (needs about 12 GB free)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)

for tool in rsync openssl valgrind sha1sum /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is missing (make deps installs it)" >&2
        exit 1
    fi
done
for program in src/cli/tessivar-cli tests/support/fake_dng_converter bench/engine/bench_make_tree \
    bench/engine/bench_sha1 bench/engine/bench_floor_no_change bench/engine/bench_floor_verify \
    bench/engine/bench_floor_first_run; do
    if [ ! -x "$BUILD/$program" ]; then
        echo "bench: $BUILD/$program is missing; build first" >&2
        exit 1
    fi
done

if [ "${BENCH_QUICK:-0}" = 1 ]; then
    S_FILES=10000 S_FOLDERS=100 L_FILES=40 L_FOLDERS=4 R_FILES=80 R_FOLDERS=4
    M_FILES=100000 CG_FILES=2000 PAIRS=${BENCH_PAIRS:-2} SCALE_ROUNDS=1 D_FILES=1000 D_FOLDERS=10
    C_FILES=20
else
    S_FILES=100000 S_FOLDERS=1000 L_FILES=400 L_FOLDERS=20 R_FILES=400 R_FOLDERS=20
    M_FILES=1000000 CG_FILES=10000 PAIRS=${BENCH_PAIRS:-5} SCALE_ROUNDS=3 D_FILES=5000 D_FOLDERS=50
    C_FILES=200
fi
ALL_TARGETS="first_small no_change first_large sha1 raw scale callgrind verify_large verify_small
verify_window wine exfat nas windows second_copy second_no_change"
TARGETS=${BENCH_ONLY:-$ALL_TARGETS}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessivar-bench.XXXXXX")
# The drive targets' mounts go before the folder they are mounted in.
trap 'unmount_bench_drives 2>/dev/null; rm -rf "$WORK"' EXIT
BENCH_SUMMARY="$WORK/summary.txt"
: >"$BENCH_SUMMARY"

source "$HERE/lib/stats.sh"
source "$HERE/lib/compare.sh"
source "$HERE/lib/setup.sh"
source "$HERE/lib/table.sh"
for script in "$HERE"/targets/*.sh; do
    source "$script"
done

started=$EPOCHREALTIME
failed=()
for target in $TARGETS; do
    if ! declare -F "bench_$target" >/dev/null; then
        echo "bench: unknown target $target (known: $ALL_TARGETS)" >&2
        exit 64
    fi
    "bench_$target" || failed+=("$target")
done

echo
echo "== Results ($(seconds_between "$started" "$EPOCHREALTIME")s in all)"
echo
print_table | tee "$BUILD/bench-results.md"
if [ ${#failed[@]} -gt 0 ]; then
    echo "bench: failed: ${failed[*]}" >&2
    exit 1
fi
