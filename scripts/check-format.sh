#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/ or bench/ differs from the style in .clang-format,
# naming each difference; `make format` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
clang-format --style=file --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files in style"
