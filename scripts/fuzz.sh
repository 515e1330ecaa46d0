#!/usr/bin/env bash
# Installs what is missing, builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; fuzz/CMakeLists.txt) and runs each for
# SECONDS seconds (600 by default), starting from the seeds in
# fuzz/corpus/TARGET. fuzz_draw draws in a window: on the display in DISPLAY,
# or on a private Xvfb when none is set.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# The inputs a run finds go to build/fuzz/corpus/TARGET (kept between runs;
# copy the interesting ones into fuzz/corpus/TARGET by hand). An input that
# fails is written to build/fuzz/crashes/ and the script fails; run the
# target on that file alone to see the failure again.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}

bash scripts/deps.sh
cmake -S fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
    . scripts/xvfb.sh
    start_xvfb
fi
export LIBGL_ALWAYS_SOFTWARE=1
# Leaks inside the GL, X and SDL libraries are not the canvas's.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# The sanitizer runtime of clang 14 (as of GCC 12) can take a GL driver
# thread's dynamic TLS block for an old glibc layout and read a bogus range
# from it; the leak check at exit then dies with "Tracer caught signal 11"
# (about one 30 s run in six here). Its __tls_get_addr interceptor is not
# needed for these programs.
export ASAN_OPTIONS="intercept_tls_get_addr=0"

# The targets run side by side.
fuzz_one() {
    local target=$1
    mkdir -p "build/fuzz/corpus/$target" build/fuzz/crashes
    "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/crashes/$target-" \
        "build/fuzz/corpus/$target" "fuzz/corpus/$target" 2>"build/fuzz/$target.log"
}
targets=(buffers draw gltf ply las xyz pcd inspect)
declare -A pids
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids[$target]=$!
done
status=0
for target in "${targets[@]}"; do
    echo "== fuzz_$target, $seconds s"
    if ! wait "${pids[$target]}"; then
        status=1
        # The failure's report: from the sanitizer's or the target's own line.
        grep -v -E '^#[0-9]+|^INFO:|^MS:|^\s*$' "build/fuzz/$target.log" | tail -40 >&2
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build/fuzz/$target.log" || true
done
exit "$status"
