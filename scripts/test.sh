#!/usr/bin/env bash
# Installs what is missing, builds everything (plainly and with
# AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors in the
# library and the demo) and runs every test on a private Xvfb with Mesa's
# software renderer: both builds on SDL 1.2.15, then the plain build's test
# programs again on the SDL 1.2 interface on top of SDL 2 (sdl12-compat).
# Then half a minute of vorn-view on mutated model files, and the fuzz
# targets (built with clang) for 20 seconds each, so that a regression they
# would find shows here; scripts/mutate.py and scripts/fuzz.sh run longer.
# cppcheck and clang-tidy on the library, the demo and vorn-view run at the
# lowest priority beside the tests, on the processor time the tests that
# wait on X leave idle; their report comes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
# Line tables (-g1) rather than full debug information: enough for a
# sanitizer's or a debugger's stack, and a third less compile time.
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_BENCH=ON -DVORN_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build/plain -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_WERROR=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1"
cmake --build build/sanitize -j "$jobs"
compat_lib=$(bash scripts/sdl12_compat.sh)

. scripts/xvfb.sh
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1

# Every stage runs; the script fails at the end if any stage failed.
failed=()
lint_start=$SECONDS
nice -n 19 bash scripts/lint.sh build/lint >build/lint.log 2>&1 &
lint_pid=$!
stage() {
    local name=$1
    shift
    echo "== $name"
    local start=$SECONDS
    "$@" || failed+=("$name")
    echo "== $name: $((SECONDS - start)) s"
}

stage "plain build" env VORN_EXPECT_SDL=classic \
    ctest --test-dir build/plain --output-on-failure -j "$jobs"
# The Python module's tests (pytest) against the plain build's module, for
# the system's python3 that it was built for; their window tests use this
# Xvfb.
stage "python" env PYTHONPATH=build/plain/python PYTHONDONTWRITEBYTECODE=1 \
    VORN_PNG_OF_ARRAYS=build/plain/python/vorn_png_of_arrays XCLOSE=build/plain/tests/xclose \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
# The install tests build their own copies of the library, whatever the
# build around them: the plain run has done that once. test_budget_window
# compares the pictures of real drags; the sanitizers see the budget's code
# in test_budget, in a sixth of the time. test_view_up checks which way up
# sixteen models stand, from their pictures; the sanitizers see the same
# loading code in test_view.
stage "sanitized build" env VORN_EXPECT_SDL=classic \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -E '^(install_build|install_run|test_budget_window|test_view_up)$'
# The same programs, with the loader pointed at sdl12-compat's libSDL-1.2.so.0
# (test_sdl_variant checks that it is the one loaded); the installed copies
# that the plain run built are reused. The tests that open no SDL window
# (the file readers, vorn-view's pictures and hostile files, draw limits and
# memory, the pure view moves, the offscreen pictures of objects and picks, budgeted
# meshes and upright models) run on SDL 1.2.15 only. It comes after the SDL 1.2.15 runs:
# SDL 2 gives its windows the keyboard focus and leaves the server with none
# when they close, where SDL 1.2.15's windows rely on the focus following the
# pointer. test_resize runs on SDL 1.2.15 only too: under load, openbox
# maximised SDL 2's non-resizable window (its size hints come late) in two
# full runs here, where its window manager cases pass on SDL 1.2.15.
stage "plain build on sdl12-compat" env LD_LIBRARY_PATH="$compat_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    VORN_EXPECT_SDL=compat \
    ctest --test-dir build/plain --output-on-failure -j "$jobs" \
    -E '^(install_build|test_readers|test_inspect|test_pcd|test_view|test_view_legend|test_view_hostile|test_big_draw|test_out_of_memory|test_view_math|test_objects|test_pick|test_overlay|test_edl|test_budget_shape|test_view_up|test_resize)$' \
    --fixture-exclude-setup vorn_installed
# vorn-view on mutants of real model files, for half a minute with a fixed
# seed (scripts/mutate.py runs longer by hand).
stage "mutation" python3 scripts/mutate.py build/plain/view/vorn-view --seconds 30 --seed 1
stage "fuzz" bash scripts/fuzz.sh 20
echo "== lint"
wait "$lint_pid" || failed+=("lint")
cat build/lint.log
echo "== lint: done $((SECONDS - lint_start)) s after it started, beside the tests"

if [ ${#failed[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "all passed"
