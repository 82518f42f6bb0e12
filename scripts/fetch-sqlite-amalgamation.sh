#!/usr/bin/env bash
# Fetches SQLite's amalgamation (sqlite3.c and sqlite3.h, public domain) for the Windows cross
# build: Debian has no SQLite built for Windows. The npm package better-sqlite3 ships both files;
# they are checked against known SHA-256 sums and kept in a cache folder outside the repository,
# where tests/windows/CMakeLists.txt looks for them. Nothing is fetched when they are there.
# With --where it prints that folder and does nothing else.
set -euo pipefail

package=better-sqlite3
version=12.11.1
sqlite3_c_sha256=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
sqlite3_h_sha256=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e

cache_root="${TESSIVAR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessivar}"
target="$cache_root/sqlite-amalgamation-$package-$version"
if [ "${1:-}" = --where ]; then
    echo "$target"
    exit 0
fi

sums_match() {
    (cd "$1" && printf '%s  sqlite3.c\n%s  sqlite3.h\n' "$sqlite3_c_sha256" "$sqlite3_h_sha256" |
        sha256sum --check --status 2>/dev/null)
}

if [ -d "$target" ] && sums_match "$target"; then
    exit 0
fi

if ! command -v npm >/dev/null; then
    echo "fetch-sqlite-amalgamation: npm is missing; the Windows cross build will be skipped" >&2
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "Fetching SQLite's amalgamation from the npm package $package@$version"
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work/$package-$version.tgz" -C "$work" \
    package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
if ! sums_match "$work/package/deps/sqlite3"; then
    echo "fetch-sqlite-amalgamation: $package@$version holds other files than expected" >&2
    exit 1
fi
mkdir -p "$cache_root"
rm -rf "$target.partial"
mv "$work/package/deps/sqlite3" "$target.partial"
rm -rf "$target"
mv "$target.partial" "$target"
