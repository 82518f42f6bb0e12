#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    qt6-base-dev libgl-dev qt6-translations-l10n
    nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev libspdlog-dev
    libgtest-dev googletest
    fonts-roboto
    xvfb xauth
    hyperfine rsync time valgrind openssl
    libutf8proc-dev
    exfat-fuse exfatprogs fusefat dosfstools ntfs-3g fuse3 libfuse3-dev
    wine wine64 g++-mingw-w64-x86-64-posix
    llvm llvm-14 file
    nsis icoutils ninja-build xdotool imagemagick
    clang-format
    clang
    librsvg2-bin desktop-file-utils appstream dpkg-dev man-db
)

# npm fetches SQLite's sources for the Windows and macOS builds, and Zig for the macOS one. A
# Node.js from elsewhere brings its own npm, which Debian's package would clash with.
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/fetch-sqlite-amalgamation.sh"
