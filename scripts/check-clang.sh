#!/usr/bin/env bash
# Builds the engine, the runner and their unit tests with Clang and warnings as errors, in
# build-linux-clang, and runs those tests: the code has to stay warning-free for macOS's compiler
# too. The window and the end-to-end suites stay with GCC, which keeps CI short.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset linux-clang "${launcher[@]}" >/dev/null

cmake --build --preset linux-clang -j "${JOBS:-$(nproc)}" \
    --target tessivar-cli tessivar_tests_engine tessivar_tests_cli
ctest --preset linux-clang -L '^(engine|cli)$' -j "${JOBS:-$(nproc)}"
echo "clang: engine, runner and their tests built with warnings as errors"
