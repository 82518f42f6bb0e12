#!/usr/bin/env bash
# How long the window takes to appear: the native tessivar against tessivar.exe under Wine, each
# started on the same Xvfb desktop in a fresh working folder, timed from the start to the moment
# its window is visible (polled with xdotool every 20 ms), in pairs after a warm-up.
#
#   bash bench/window_start.sh BUILD_DIR [PAIRS]
#
# BUILD_DIR is a build of the project with the window's Windows build in it (make test builds
# build/tests/windows/window/build once Qt for Windows is cached).
set -euo pipefail

BUILD=$(cd "${1:?usage: bench/window_start.sh BUILD_DIR [PAIRS]}" && pwd)
PAIRS=${2:-5}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DESKTOP="$HERE/../tests/windows/window/wine-desktop.sh"
NATIVE="$BUILD/src/ui/tessivar"
WINDOWS="$BUILD/tests/windows/window/build/Tessivar/tessivar.exe"
for program in "$NATIVE" "$WINDOWS"; do
    [ -f "$program" ] || { echo "window_start: $program is missing; build first" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'bash "$DESKTOP" stop "$WORK/desktop" >/dev/null 2>&1; rm -rf "$WORK"' EXIT
bash "$DESKTOP" start "$WORK/desktop" >/dev/null

# seconds_to_window CLASS COMMAND...: starts COMMAND in a fresh folder, prints the seconds until a
# window of CLASS is visible, then closes the program.
seconds_to_window() {
    local class="$1" folder started pid
    shift
    folder=$(mktemp -d "$WORK/run.XXXX")
    started=$(date +%s.%N)
    (cd "$folder" && exec bash "$DESKTOP" run "$WORK/desktop" "$@" >/dev/null 2>&1) &
    pid=$!
    until bash "$DESKTOP" run "$WORK/desktop" xdotool search --onlyvisible --classname "$class" \
        >/dev/null 2>&1; do
        sleep 0.02
    done
    awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", b - a }'
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    while bash "$DESKTOP" run "$WORK/desktop" xdotool search --onlyvisible --classname "$class" \
        >/dev/null 2>&1; do
        sleep 0.1
    done
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

seconds_to_window tessivar.exe wine "$WINDOWS" >/dev/null
seconds_to_window tessivar "$NATIVE" >/dev/null
native=() wine=()
for ((pair = 1; pair <= PAIRS; pair++)); do
    wine+=("$(seconds_to_window tessivar.exe wine "$WINDOWS")")
    native+=("$(seconds_to_window tessivar "$NATIVE")")
    printf '  pair %d: tessivar.exe under Wine %ss, native %ss\n' "$pair" "${wine[-1]}" "${native[-1]}"
done
printf 'window start-up, median of %d: under Wine %ss, native %ss\n' "$PAIRS" \
    "$(median "${wine[@]}")" "$(median "${native[@]}")"
