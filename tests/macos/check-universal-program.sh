#!/usr/bin/env bash
# Checks that PREFIX-universal holds PREFIX-arm64 and PREFIX-x86_64, byte for byte.
# Exits 77 (skipped) when the files or LLVM's lipo are missing.
set -euo pipefail
prefix="$1"
universal="$prefix-universal"

skip() {
    echo "skipped: $*"
    exit 77
}

[ -f "$universal" ] || skip "no $universal: \`make macos\` makes it where LLVM's lipo is installed"
lipo="$(command -v llvm-lipo || command -v llvm-lipo-14 || true)"
[ -n "$lipo" ] || skip "no llvm-lipo (Debian's llvm-14 package has it)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for cpu in arm64 x86_64; do
    "$lipo" "$universal" -thin "$cpu" -output "$work/$cpu"
    if ! cmp -s "$work/$cpu" "$prefix-$cpu"; then
        echo "FAILED: the $cpu part of $universal is not $prefix-$cpu"
        exit 1
    fi
done
echo "$universal: arm64 and x86_64, each the program built for it"
