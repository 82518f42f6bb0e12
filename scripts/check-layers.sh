#!/usr/bin/env bash
# Holds the engine's folders and the window's to their layers: a file may include its own folder
# and the folders below it, never one above. Prints which folder uses which; fails on an include
# that points up.
#   check-layers.sh [engine|ui]...   the trees to check (default: both)
set -euo pipefail
cd "$(dirname "$0")/../src"

# The folders each engine folder may use. The engine's face (src/engine itself) may use them all.
# Both tables are read through check_tree's name reference.
# shellcheck disable=SC2034
declare -A ENGINE_MAY_USE=(
    [util]=""
    [events]=""
    [fs]="util"
    [process]="util"
    [settings]="fs util"
    [state]="fs util"
    [convert]="process settings fs util"
    [verify]="state settings events fs util"
    [job]="state convert settings events fs util"
)

# The folders each part of the window may use; the entry point (src/ui/main.cpp) may use them all,
# and every part stands on the engine.
# shellcheck disable=SC2034
declare -A UI_MAY_USE=(
    [platform]=""
    [text]="platform"
    [panel]="text"
    [results]="text"
    [window]="panel results text platform"
)

failures=0

# check_tree <tree> <name of its MAY_USE table>
check_tree() {
    local tree=$1
    local -n may_use=$2
    local folder layer file line include target target_layer uses
    for folder in "$tree"/*/; do
        layer=$(basename "$folder")
        if [[ ! -v may_use[$layer] ]]; then
            echo "$tree/$layer: a folder with no place in the layers; give it one in $0"
            failures=$((failures + 1))
            continue
        fi
        local used=()
        while IFS=: read -r file line include; do
            target=${include#"$tree"/}
            target_layer=${target%%/*}
            [[ $target == */* ]] || target_layer="(face)"
            [[ $target_layer == "$layer" ]] && continue
            if [[ " ${may_use[$layer]} " != *" $target_layer "* ]]; then
                echo "$file:$line: $tree/$layer may not include $include"
                failures=$((failures + 1))
            fi
            used+=("$target_layer")
        done < <(grep -rnoE '#include "[^"]+"' "$folder" | sed -E 's/#include "([^"]+)"/\1/' |
                 awk -F: -v tree="$tree/" 'index($3, tree) == 1 || $3 ~ /\.\./' || true)
        uses=$(printf '%s\n' "${used[@]}" | sort -u | grep -v '^$' | tr '\n' ' ' || true)
        echo "$tree/$layer uses: ${uses:-nothing}"
    done
}

check_engine() {
    check_tree engine ENGINE_MAY_USE
    if grep -rnE '#include "(\.\./|cli/|ui/)' engine; then
        echo "the engine includes the runner, the window, or climbs with ../"
        failures=$((failures + 1))
    fi
}

check_ui() {
    check_tree ui UI_MAY_USE
    if grep -rnE '#include "(\.\./|cli/)' ui; then
        echo "the window includes the runner, or climbs with ../"
        failures=$((failures + 1))
    fi
}

trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(engine ui)
for tree in "${trees[@]}"; do
    case "$tree" in
        engine) check_engine ;;
        ui) check_ui ;;
        *)
            echo "usage: check-layers.sh [engine|ui]..." >&2
            exit 64
            ;;
    esac
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) break the layers"
    exit 1
fi
echo "every include of ${trees[*]} points down"
