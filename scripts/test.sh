#!/usr/bin/env bash
# Installs what is missing, builds everything (plainly and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test on a
# private Xvfb with Mesa's software renderer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_BENCH=ON
cmake --build build/plain -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

. scripts/xvfb.sh
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1

echo "== plain build"
ctest --test-dir build/plain --output-on-failure -j "$jobs"
echo "== sanitized build"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
