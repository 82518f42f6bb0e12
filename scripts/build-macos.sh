#!/usr/bin/env bash
# Cross-builds tessivar-cli for macOS on both Mac processors with Zig (scripts/fetch-zig.sh),
# warnings as errors, into build-macos/ (or the folder given): tessivar-cli-<version>-macos-arm64
# and -x86_64, each in a build folder of its own beside them, and -universal, both in one file,
# made with LLVM's lipo. Nothing here runs them: that needs a Mac.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$repo/build-macos}")"
jobs="${JOBS:-$(nproc)}"
version="$(sed -n 's/^project(Tessivar VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"

say() { echo "build-macos: $*" >&2; }

zig="$(bash "$repo/scripts/fetch-zig.sh" | tail -n 1)"
bash "$repo/scripts/fetch-sqlite-amalgamation.sh" >/dev/null
bash "$repo/scripts/fetch-utf8proc-source.sh" >/dev/null
sqlite="$(bash "$repo/scripts/fetch-sqlite-amalgamation.sh" --where)"
utf8proc="$(bash "$repo/scripts/fetch-utf8proc-source.sh" --where)"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

programs=()
for target in aarch64:arm64 x86_64:x86_64; do
    zig_cpu="${target%%:*}"
    cpu="${target##*:}"
    build="$out/$cpu"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        say "configuring for $cpu (Zig builds libc++ for it first if its cache has none yet)"
    fi
    cmake -S "$repo/dist/macos" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSIVAR_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/zig-$zig_cpu-macos.cmake" "${launcher[@]}" \
        -DTESSIVAR_SQLITE_AMALGAMATION_DIR="$sqlite" -DTESSIVAR_UTF8PROC_SOURCE_DIR="$utf8proc" \
        -DTESSIVAR_MACOS_PROGRAM_DIR="$out" >/dev/null
    cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
        { grep -E 'error|warning' "$build/build.log" | head -n 40 >&2; say "the $cpu build failed: $build/build.log"; exit 1; }
    programs+=("$out/tessivar-cli-$version-macos-$cpu")
done

lipo="$(command -v llvm-lipo || command -v llvm-lipo-14 || true)"
if [ -n "$lipo" ]; then
    universal="$out/tessivar-cli-$version-macos-universal"
    "$lipo" -create -output "$universal.partial" "${programs[@]}"
    mv "$universal.partial" "$universal"
    programs+=("$universal")
else
    say "no llvm-lipo (Debian's llvm-14 has it): no universal file"
fi
printf '%s\n' "${programs[@]}"
