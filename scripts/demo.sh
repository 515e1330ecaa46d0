#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it in the user's display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/plain -j "$(nproc)" --target demo
exec build/plain/main "$@"
