#!/usr/bin/env bash
# Builds Qt for Windows (mingw-w64, as DLLs) from Debian's own qt6-base source, once, into a cache
# folder outside the repository. Debian ships no Qt for mingw-w64, but its source cross-builds
# with the host Qt that qt6-base-dev installs as its tools. Only what the window needs is built:
# Core, Gui, Widgets, TestLib, the Windows platform plugin and the Windows styles.
#
# Prints the install folder on its last line. A second run finds the finished build and takes a
# moment; with --where it only prints the folder of a finished build, or fails. TESSIVAR_CACHE_DIR or XDG_CACHE_HOME move the cache; TESSIVAR_QT_JOBS sets the build's
# parallelism (default: every core).
set -euo pipefail

# The SHA-256 of Debian's original tarball for each Qt version the script knows. A Debian whose
# host Qt is another version needs its sum added here, after checking the tarball by hand.
declare -A ORIG_TARBALL_SHA256=(
    [qt6-base_6.4.2+dfsg.orig.tar.xz]=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
)

# Debian's +dfsg tarball leaves out Wintab (its licence), which the Windows plugin's tablet code
# needs: tablets still reach the window as a mouse. direct2d stays on: without it qwindows.dll
# does not link in 6.4.2.
QT_OPTIONS=(
    -xplatform win32-g++ -release -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-freetype -no-vulkan -no-feature-tabletevent
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-concurrent
    -no-feature-xml
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz
)

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache_root="${TESSIVAR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessivar}"

say() { echo "build-qt-windows: $*" >&2; }
# shellcheck source=scripts/debian-source-entries.sh
source "$repo/scripts/debian-source-entries.sh"

host_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null ||
        { say "qt6-base-dev is not installed (make deps installs it)"; exit 1; }
}

fetch_source() {
    local version="$1" downloads="$2"
    mkdir -p "$downloads"
    if ! ls "$downloads"/qt6-base_*.orig.tar.* >/dev/null 2>&1; then
        ensure_source_entries
        say "fetching Debian's qt6-base $version source"
        # apt's download user cannot write into root's cache folder: let apt say so, not fail.
        (cd "$downloads" && apt-get source --download-only "qt6-base=$version" >/dev/null 2>&1) ||
            (apt-get update >/dev/null && cd "$downloads" &&
                apt-get source --download-only "qt6-base=$version" >/dev/null)
    fi
    local tarball
    tarball="$(cd "$downloads" && ls qt6-base_*.orig.tar.* | head -n 1)"
    local expected="${ORIG_TARBALL_SHA256[$tarball]:-}"
    if [ -z "$expected" ]; then
        say "no known SHA-256 for $tarball: add it to ORIG_TARBALL_SHA256 after checking it"
        exit 1
    fi
    if ! (cd "$downloads" && echo "$expected  $tarball" | sha256sum --check --status); then
        say "$tarball does not match its known SHA-256; removed, run again to fetch it anew"
        rm -f "$downloads/$tarball"
        exit 1
    fi
    echo "$downloads/$tarball"
}

host_cmake_dir() {
    echo "/usr/lib/$(gcc -print-multiarch)/cmake"
}

main() {
    local version upstream key prefix work
    version="$(host_qt_version)"
    upstream="${version%%+*}"
    upstream="${upstream%%-*}"
    key="$(printf '%s\n' "$version" "${QT_OPTIONS[@]}" \
        "$(cat "$repo/cmake/mingw-w64-x86_64-common.cmake" "$repo/cmake/mingw-w64-x86_64-dll.cmake")" |
        sha256sum | cut -c1-12)"
    prefix="$cache_root/qt-$upstream-mingw-w64-$key"
    if [ "${1:-}" = --where ]; then
        [ -f "$prefix/.complete" ] && echo "$prefix"
        return
    fi
    if [ -f "$prefix/.complete" ]; then
        say "Qt $upstream for Windows is built already"
        echo "$prefix"
        return
    fi

    local started=$SECONDS tarball
    tarball="$(fetch_source "$version" "$cache_root/qt6-base-source-$version")"
    work="$cache_root/qt-$upstream-mingw-w64-$key.build"
    rm -rf "$work" "$prefix"
    mkdir -p "$work/build"
    say "unpacking $(basename "$tarball")"
    tar -xf "$tarball" -C "$work"
    local source_dir
    source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-*' | head -n 1)"

    say "configuring Qt $upstream for Windows into $prefix"
    (cd "$work/build" && "$source_dir/configure" -prefix "$prefix" -qt-host-path /usr \
        "${QT_OPTIONS[@]}" -- \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-dll.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR="$(host_cmake_dir)" >"$work/configure.log" 2>&1) ||
        { tail -n 40 "$work/configure.log" >&2; say "configure failed: $work/configure.log"; exit 1; }

    say "building (about 25 minutes on two cores the first time)"
    # One line per hundred steps: enough to see it move, little for a CI log.
    if ! cmake --build "$work/build" --parallel "${TESSIVAR_QT_JOBS:-$(nproc)}" 2>&1 |
        awk '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), n, "[/\\]]")
                                   if (n[1] % 100 == 0) { print "  step " n[1] " of " n[2]; fflush() }
                                   next }
             /error:|FAILED:/ { print; fflush() }' >&2; then
        say "the build failed in $work/build"
        exit 1
    fi
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    say "Qt $upstream for Windows built in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    echo "$prefix"
}

main "$@"
