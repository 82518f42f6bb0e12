#!/usr/bin/env bash
# The benchmarks' run in CI: only what does not move with the machine's load. The instructions a
# no-change re-run spends on each file, counted by callgrind, against the figure kept in
# bench/no-change-instructions.
#
#   bash bench/smoke.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BENCH_INSTRUCTIONS_RECORDED=$(grep -v '^#' "$HERE/no-change-instructions" | head -n 1) \
    BENCH_QUICK=1 BENCH_ONLY=callgrind bash "$HERE/run.sh" "${1:?usage: bench/smoke.sh BUILD_DIR}"
