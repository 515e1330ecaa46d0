#!/usr/bin/env bash
# Runs test programs many times over, in the conditions that have made tests
# fail on other machines, and prints a table of passes and failures:
#   quiet  - nothing else runs;
#   busy   - a busy loop at the lowest priority on every processor;
#   cold   - the page cache emptied before each round (as root; skipped with
#            a line where that is not allowed).
#
#   bash scripts/soak.sh [ROUNDS] [REGEX]
#
# ROUNDS (10 by default) runs of every test whose ctest name matches REGEX
# (by default every test program that opens a window or starts a child
# process: all but the plain readers' test and the install tests), one test
# at a time, from the plain build in build/plain (BUILD=DIR for another; it
# must have been built, e.g. by scripts/test.sh). Not part of the test
# command: it takes ROUNDS times the tests' time, three times over. The log
# of every failure goes to build/soak/. Exits 1 if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-10}
regex=${2:-.}
build=${BUILD:-build/plain}
[ -d "$build/tests" ] || { echo "soak.sh: $build: not built (run scripts/test.sh first)" >&2; exit 1; }

mapfile -t tests < <(ctest --test-dir "$build" -N -R "$regex" -E '^(install_build|install_run|test_readers)$' |
                     sed -n 's/^ *Test *#[0-9]*: //p')
[ ${#tests[@]} -gt 0 ] || { echo "soak.sh: no test matches '$regex'" >&2; exit 1; }

. scripts/xvfb.sh
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1 VORN_EXPECT_SDL=classic

logs=build/soak
mkdir -p "$logs"
busy_pids=()
stop_busy() {
    [ ${#busy_pids[@]} -gt 0 ] && kill "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
}
trap 'stop_busy; kill "$XVFB_PID" 2>/dev/null || true' EXIT

can_drop=0
if [ "$(id -u)" -eq 0 ] && ( sync && echo 3 >/proc/sys/vm/drop_caches ) 2>/dev/null; then
    can_drop=1
fi

declare -A pass fail
conditions=(quiet busy cold)
for condition in "${conditions[@]}"; do
    if [ "$condition" = cold ] && [ "$can_drop" = 0 ]; then
        echo "cold: skipped (emptying the page cache needs root and a writable /proc/sys/vm/drop_caches)"
        continue
    fi
    if [ "$condition" = busy ]; then
        for _ in $(seq "$(nproc)"); do
            nice -n 19 bash -c 'while :; do :; done' &
            busy_pids+=($!)
        done
    fi
    for round in $(seq "$rounds"); do
        for t in "${tests[@]}"; do
            [ "$condition" = cold ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
            log="$logs/$t.$condition.$round.log"
            if ctest --test-dir "$build" -R "^$t\$" --output-on-failure >"$log" 2>&1; then
                pass[$t,$condition]=$(( ${pass[$t,$condition]:-0} + 1 ))
                rm -f "$log"
            else
                fail[$t,$condition]=$(( ${fail[$t,$condition]:-0} + 1 ))
                echo "$condition round $round: $t failed; log: $log" >&2
            fi
        done
    done
    stop_busy
done

failures=0
printf '%-28s %-6s %6s %8s\n' test condition passes failures
for t in "${tests[@]}"; do
    for condition in "${conditions[@]}"; do
        p=${pass[$t,$condition]:-0}
        f=${fail[$t,$condition]:-0}
        [ $((p + f)) -eq 0 ] && continue
        printf '%-28s %-6s %6d %8d\n' "$t" "$condition" "$p" "$f"
        failures=$((failures + f))
    done
done
[ "$failures" -eq 0 ]
