#!/bin/bash
# Runs a program under Wine's heap checking (WINEDEBUG=warn+heap, set in WINE_ENV) and fails when
# Wine reported anything about the heap, even if the program itself passed: a block freed twice,
# or freed memory used, may not crash this run, but it will crash one.
heap_log=$(mktemp) || exit 1
trap 'rm -f "$heap_log"' EXIT
"$@" 2> >(tee "$heap_log" >&2)
status=$?
wait $!
if grep -Eq ':(warn|err):heap' "$heap_log"; then
    echo "wine_heap_check: Wine reported heap faults in $*:" >&2
    grep -E ':(warn|err):heap' "$heap_log" | head -20 >&2
    exit 1
fi
exit $status
