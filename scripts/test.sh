#!/usr/bin/env bash
# Builds and runs every test: the ThreadSanitizer suites first, then the whole set
# under AddressSanitizer and UndefinedBehaviorSanitizer. Any finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test

jobs=$(nproc)
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

build() {  # build <dir> <type> [extra cmake args]
    local dir=$1 type=$2
    shift 2
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
}

build "$root/build/tsan" Tsan -DNUBRIX_BUILD_BENCH=OFF
build "$root/build/asan" Asan -DNUBRIX_BUILD_BENCH=ON

netns="$root/scripts/in-test-netns.sh"
"$netns" ctest --test-dir "$root/build/tsan" -L tsan --output-on-failure -j"$jobs" \
    --timeout 600
"$netns" ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs" --timeout 600
