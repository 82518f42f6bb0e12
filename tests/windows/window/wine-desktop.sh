#!/usr/bin/env bash
# A desktop for the window's Windows tests: an X server of its own (Xvfb, on a free display) and a
# Wine prefix whose programs show their windows there, kept in STATE_DIR.
#   wine-desktop.sh start STATE_DIR [WIDTHxHEIGHT]   starts both (default 1366x768)
#   wine-desktop.sh run STATE_DIR COMMAND...          runs COMMAND with DISPLAY and WINEPREFIX set
#   wine-desktop.sh stop STATE_DIR                    ends the prefix's programs and the X server
set -euo pipefail

action="$1"
state="$2"
shift 2

wine_env() {
    export DISPLAY=":$(cat "$state/display")"
    export WINEPREFIX="$state/prefix"
    export WINEDEBUG="${WINEDEBUG:--all}"
}

# Windows's interface fonts are not on this machine, and Wine would replace them behind Qt's
# back: Qt measures one font while another is drawn, and entry text lands outside its field. They
# are mapped to a family that is installed, so that the window looks as it does where they are.
map_interface_fonts() {
    local installed family
    installed="$(fc-match -f '%{family[0]}' sans-serif 2>/dev/null || true)"
    if [ -z "$installed" ]; then
        echo "wine-desktop: no installed sans-serif family (fc-match) to map Windows's fonts to" >&2
        exit 1
    fi
    for family in "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$family" /t REG_SZ \
            /d "$installed" /f </dev/null >>"$state/wine-start.log" 2>&1
    done
    echo "$installed"
}

free_display() {
    local n
    for n in $(seq 90 190); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            echo "$n"
            return
        fi
    done
    echo "wine-desktop: no free X display between :90 and :190" >&2
    exit 1
}

start() {
    local size="${1:-1366x768}" n
    bash "$0" stop "$state" 2>/dev/null || true
    mkdir -p "$state"
    n="$(free_display)"
    # setsid: the server outlives this step without holding CTest's output.
    setsid Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    echo "$n" >"$state/display"
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    if [ ! -e "/tmp/.X11-unix/X$n" ]; then
        cat "$state/xvfb.log" >&2
        echo "wine-desktop: Xvfb did not start on :$n" >&2
        exit 1
    fi
    wine_env
    # A server that stays for the prefix's whole life, so that no test waits for Wine to start.
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >"$state/wine-start.log" 2>&1 || true
    if ! wine wineboot --init </dev/null >>"$state/wine-start.log" 2>&1; then
        cat "$state/wine-start.log" >&2
        exit 1
    fi
    local fonts
    fonts="$(map_interface_fonts)"
    echo "wine-desktop: Xvfb on :$n ($size), Wine prefix $WINEPREFIX, Windows's fonts as $fonts"
}

stop() {
    if [ -f "$state/display" ]; then
        wine_env
        wineserver -k 2>/dev/null || true
    fi
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
}

case "$action" in
    start) start "$@" ;;
    stop) stop ;;
    run)
        wine_env
        exec "$@"
        ;;
    *)
        echo "usage: wine-desktop.sh start|run|stop STATE_DIR ..." >&2
        exit 64
        ;;
esac
