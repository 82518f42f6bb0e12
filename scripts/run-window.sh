#!/usr/bin/env bash
# Starts the desktop window in the current directory, where it keeps its config.json.
# Usage: bash scripts/run-window.sh <path-to-tessivar> [options, e.g. --from-menu]
set -euo pipefail

program="${1:-}"
if [ -z "$program" ] || [ ! -x "$program" ]; then
    echo "run-window.sh: no window program at '${program}'; build it first (make build)." >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
run-window.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).
The Tessivar window needs a desktop session. Without one you can still try it on a
virtual display:  xvfb-run -a -s "-screen 0 1400x900x24" bash scripts/run-window.sh $program
MSG
    exit 1
fi

shift
exec "$program" "$@"
