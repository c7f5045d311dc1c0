#!/usr/bin/env bash
# Builds and runs every test: the ThreadSanitizer suites, the fuzz targets for a bounded
# time each, then the whole set under AddressSanitizer and UndefinedBehaviorSanitizer.
# Any finding fails the run. Everything runs inside a private network namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test

jobs=$(nproc)
fuzz_seconds=${NUBRIX_FUZZ_SECONDS:-20}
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
build "$root/build/fuzz" Asan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DNUBRIX_BUILD_FUZZ=ON -DNUBRIX_BUILD_TESTS=OFF -DNUBRIX_BUILD_BENCH=OFF
build "$root/build/asan" Asan -DNUBRIX_BUILD_BENCH=ON

netns="$root/scripts/in-test-netns.sh"
"$netns" ctest --test-dir "$root/build/tsan" -L tsan --output-on-failure -j"$jobs" \
    --timeout 600

# Each fuzz target from an empty corpus in a scratch folder; a crash fails the run.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for target in "$root"/build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    mkdir -p "$corpus/$name"
    echo "fuzzing $name for ${fuzz_seconds}s"
    "$netns" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$corpus/" "$corpus/$name" 2>&1 | tail -n 3
done

"$netns" ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs" --timeout 600
