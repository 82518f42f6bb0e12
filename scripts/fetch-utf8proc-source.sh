#!/usr/bin/env bash
# Fetches utf8proc's sources (MIT licence) for the macOS cross build, whose target has no
# utf8proc: names are folded there with the very tables the Linux build uses. They come from
# Debian's own source package of the version the host's libutf8proc-dev has, through apt; its
# original tarball is checked against the SHA-256 below, and utf8proc.c, utf8proc_data.c,
# utf8proc.h and the licence are kept in a cache folder outside the repository. Nothing is
# fetched when they are there. With --where it prints that folder and does nothing else.
set -euo pipefail

# The SHA-256 of Debian's original tarball for each utf8proc version the script knows. A Debian
# with another version needs its sum added here, after checking the tarball by hand.
declare -A ORIG_TARBALL_SHA256=(
    [utf8proc_2.8.0.orig.tar.gz]=a0a60a79fe6f6d54e7d411facbfcc867a6e198608f2cd992490e46f04b1bcecc
)

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache_root="${TESSIVAR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessivar}"

say() { echo "fetch-utf8proc-source: $*" >&2; }
# shellcheck source=scripts/debian-source-entries.sh
source "$repo/scripts/debian-source-entries.sh"

version="$(dpkg-query -W -f='${Version}' libutf8proc-dev 2>/dev/null)" ||
    { say "libutf8proc-dev is not installed (make deps installs it)"; exit 1; }
upstream="${version%%-*}"
target="$cache_root/utf8proc-$upstream-source"
if [ "${1:-}" = --where ]; then
    echo "$target"
    exit 0
fi
if [ -f "$target/.complete" ]; then
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ensure_source_entries
say "fetching Debian's utf8proc $version source"
# apt's download user cannot write into a folder of root's: let apt say so, not fail.
chmod 755 "$work"
(cd "$work" && apt-get source --download-only "utf8proc=$version" >/dev/null 2>&1) ||
    (apt-get update >/dev/null && cd "$work" &&
        apt-get source --download-only "utf8proc=$version" >/dev/null)
tarball="$(cd "$work" && ls utf8proc_*.orig.tar.* | head -n 1)"
expected="${ORIG_TARBALL_SHA256[$tarball]:-}"
if [ -z "$expected" ]; then
    say "no known SHA-256 for $tarball: add it to ORIG_TARBALL_SHA256 after checking it"
    exit 1
fi
if ! (cd "$work" && echo "$expected  $tarball" | sha256sum --check --status); then
    say "$tarball does not match its known SHA-256"
    exit 1
fi
mkdir -p "$work/unpacked"
tar -xf "$work/$tarball" -C "$work/unpacked" --strip-components=1
mkdir -p "$cache_root"
rm -rf "$target"
mkdir -p "$target"
cp "$work/unpacked/utf8proc.c" "$work/unpacked/utf8proc_data.c" "$work/unpacked/utf8proc.h" \
    "$work/unpacked/LICENSE.md" "$target/"
touch "$target/.complete"
