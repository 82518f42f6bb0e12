# Target 12: the Windows build under Wine, against a plain Windows program doing the same work in
# the same Wine: a no-change re-run of tessivar-cli.exe over 3,000 files in 30 folders against a
# program that lists the tree (FindFirstFileExW) and asks each output's attributes; and the
# first run against one that copies each file under a temporary name, flushes and renames it.

bench_windows() {
    local cross="$BUILD/tests/windows/cross"
    local exe="$cross/cli/tessivar-cli.exe" anchor="$cross/bench/bench_tree_anchor.exe"
    echo "== 12. The Windows build under Wine: 3,000 files, no change and first run"
    if ! command -v wine >/dev/null || [ ! -f "$exe" ] || [ ! -f "$anchor" ]; then
        echo "  skipped: needs wine, $exe and $anchor (make deps, then a build)"
        return 0
    fi
    make_tree N 30 100 $((8 << 10)) jpg || return 1
    export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all
    wine wineboot --init >/dev/null 2>&1 || return 1
    # One Wine server for the whole target, so that no run pays for its start.
    wineserver -p
    # The work folder as Windows programs see it on Wine's drive Z:, and the same for JSON.
    local z="Z:${WORK//\//\\}"
    local zj="${z//\\/\\\\}"
    cat >"$WORK/n.json" <<JSON
{
  "source": "$zj\\\\N",
  "dest": "$zj\\\\n.out",
  "adobe": "$zj\\\\no-converter.exe",
  "workers": 4,
  "db": "$zj\\\\n.db",
  "log": "$zj\\\\logs\\\\tessivar.log"
}
JSON
    touch "$WORK/no-converter.exe"
    local run_cli="(cd '$WORK' && wine '$exe' --quiet --config n.json)"
    local run_copy="wine '$anchor' copy '$z\\N' '$z\\n.anchor'"
    local status=0
    echo "  first run vs copy, flush and rename"
    alternate windows_first "$PAIRS" "forget n" "$run_cli" "empty_copy '$WORK/n.anchor'" \
        "$run_copy" || status=1
    echo "  no-change re-run vs listing"
    [ "$status" = 0 ] && alternate windows_no_change "$PAIRS" "true" "$run_cli" "true" \
        "wine '$anchor' list '$z\\N' '$z\\n.out'" || status=1
    wineserver -k 2>/dev/null || true
    unset WINEPREFIX WINEDEBUG
    return "$status"
}
