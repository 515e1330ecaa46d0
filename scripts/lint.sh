#!/usr/bin/env bash
# Lints the library, the demo and vorn-view with cppcheck and clang-tidy. Anything they
# report that .cppcheck-suppressions and .clang-tidy do not allow fails.
# (Compiler warnings are errors in the builds of scripts/test.sh.)
#
#   bash scripts/lint.sh [BUILD_DIR]    # default build/lint
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/lint}
sources=(library/*.cpp demo/main.cpp view/*.cpp)

# clang-tidy reads the compile commands of a configured build.
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORN_BUILD_TESTS=OFF >/dev/null

echo "== cppcheck"
cppcheck --quiet --error-exitcode=1 --enable=all --inconclusive --std=c++14 --language=c++ \
    --library=sdl --library=opengl -I library --suppress=missingIncludeSystem \
    --suppressions-list=.cppcheck-suppressions --inline-suppr \
    --template='{file}:{line}: {severity} ({id}): {message}' "${sources[@]}"

echo "== clang-tidy"
# One process per file, as many side by side as there are processors; a
# file's findings are printed when it is done.
export build
status=0
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c '
    log="$build/clang-tidy-$(basename "$1").log"
    clang-tidy --quiet -p "$build" "$1" >"$log" 2>&1 && exit 0
    grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" "$log"
    exit 1' sh {} || status=1
[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
