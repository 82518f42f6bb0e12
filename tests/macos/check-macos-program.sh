#!/usr/bin/env bash
# Checks a tessivar-cli cross-built for macOS without running it: a Mach-O program for the right
# processor and for macOS, that takes what it needs from libSystem and libc++ alone (a library
# of the build machine's, or one that only a package manager installs, would keep it from
# starting on another Mac), that carries the version `--version` prints, and on Apple's own
# processors a code signature, without which macOS refuses to start it.
# Usage: check-macos-program.sh PROGRAM CPU VERSION_TEXT
# Exits 77 (skipped) when the program or the tools to read it are missing.
set -euo pipefail
program="$1" cpu="$2" version_text="$3"

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "FAILED: $program: $*"
    exit 1
}

[ -f "$program" ] || skip "no $program: \`make macos\` cross-builds it"
objdump="$(command -v llvm-objdump || command -v llvm-objdump-14 || true)"
[ -n "$objdump" ] || skip "no llvm-objdump (Debian's llvm package has it)"
command -v file >/dev/null || skip "no file program (Debian's file package)"

case "$(file -b "$program")" in
    "Mach-O 64-bit $cpu executable"*) ;;
    *) fail "not a Mach-O $cpu program: $(file -b "$program")" ;;
esac

headers="$("$objdump" --macho --private-headers "$program")"
grep -Eq '^ *platform (macos|1)$' <<<"$headers" || fail "not built for macOS (LC_BUILD_VERSION)"
if [ "$cpu" = arm64 ]; then
    grep -q 'cmd LC_CODE_SIGNATURE' <<<"$headers" || fail "no code signature"
fi

# The libraries it is linked with, and the library each imported symbol is bound from.
allowed='^(/usr/lib/libSystem\.B\.dylib|/usr/lib/libc\+\+\.1\.dylib)$'
libraries="$("$objdump" --macho --dylibs-used "$program" | tail -n +2 | awk '{print $1}')"
[ -n "$libraries" ] || fail "no library at all: the listing was not read"
if others="$(grep -Ev "$allowed" <<<"$libraries")"; then
    fail "linked with other libraries than libSystem and libc++: $others"
fi
binds="$("$objdump" --macho --bind --lazy-bind "$program" |
    awk '$1 ~ /^__/ && NF >= 5 { print $(NF - 1), $NF }')"
[ -n "$binds" ] || fail "no imported symbol at all: the bind tables were not read"
if others="$(awk '$1 != "libSystem" && $1 != "libc++"' <<<"$binds" | head -n 20)" &&
    [ -n "$others" ]; then
    fail "symbols bound from other libraries: $others"
fi

grep -aqF "$version_text" "$program" || fail "\"$version_text\" is not in it"
echo "$program: Mach-O $cpu for macOS, $(wc -l <<<"$binds") symbols from libSystem/libc++, \"$version_text\""
