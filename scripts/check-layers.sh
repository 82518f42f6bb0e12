#!/usr/bin/env bash
# Holds the engine's folders to their layers: a file may include its own folder and the folders
# below it, never one above. Prints which folder uses which; fails on an include that points up.
set -euo pipefail
cd "$(dirname "$0")/../src"

# The folders each engine folder may use. The engine's face (src/engine itself) may use them all.
declare -A MAY_USE=(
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

failures=0
for folder in engine/*/; do
    layer=$(basename "$folder")
    if [[ ! -v MAY_USE[$layer] ]]; then
        echo "engine/$layer: a folder with no place in the layers; give it one in $0"
        failures=$((failures + 1))
        continue
    fi
    used=()
    while IFS=: read -r file line include; do
        target=${include#engine/}
        target_layer=${target%%/*}
        [[ $target == */* ]] || target_layer="(face)"
        [[ $target_layer == "$layer" ]] && continue
        if [[ " ${MAY_USE[$layer]} " != *" $target_layer "* ]]; then
            echo "$file:$line: engine/$layer may not include $include"
            failures=$((failures + 1))
        fi
        used+=("$target_layer")
    done < <(grep -rnoE '#include "[^"]+"' "$folder" | sed -E 's/#include "([^"]+)"/\1/' |
             grep -vE ':(cli|ui)/' | awk -F: '$3 ~ /^engine\// || $3 ~ /\.\./' || true)
    uses=$(printf '%s\n' "${used[@]}" | sort -u | grep -v '^$' | tr '\n' ' ' || true)
    echo "engine/$layer uses: ${uses:-nothing}"
done

if grep -rnE '#include "(\.\./|cli/|ui/)' engine; then
    echo "the engine includes the runner, the window, or climbs with ../"
    failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) break the layers"
    exit 1
fi
echo "every engine include points down"
