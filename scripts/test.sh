#!/usr/bin/env bash
# Builds the shipped configuration (RelWithDebInfo) with warnings as errors, then builds
# and runs every test: the ThreadSanitizer suites, the fuzz targets for a bounded time
# each, then the whole set under AddressSanitizer and UndefinedBehaviorSanitizer. Any
# warning or finding fails the run. Everything runs inside a private network namespace.
#
#   NUBRIX_JOBS          build and test jobs (default: the machine's core count)
#   NUBRIX_FUZZ_SECONDS  time of each fuzz target (default 20)
#
# A fuzz target's whole output and its crash inputs stay in build/fuzz-artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test

jobs=${NUBRIX_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "NUBRIX_JOBS must be a positive whole number, not '$jobs'" >&2
    exit 2
fi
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

build "$root/build/release" RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DNUBRIX_BUILD_TESTS=OFF -DNUBRIX_BUILD_BENCH=OFF
build "$root/build/tsan" Tsan -DNUBRIX_BUILD_BENCH=OFF
build "$root/build/fuzz" Asan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DNUBRIX_BUILD_FUZZ=ON -DNUBRIX_BUILD_TESTS=OFF -DNUBRIX_BUILD_BENCH=OFF
build "$root/build/asan" Asan -DNUBRIX_BUILD_BENCH=ON

netns="$root/scripts/in-test-netns.sh"
"$netns" ctest --test-dir "$root/build/tsan" -L tsan --output-on-failure -j"$jobs" \
    --timeout 600

# Each fuzz target from its kept inputs (fuzz/corpus/<target>/, where there are any) in
# a scratch folder. A target that fails prints its whole output and fails the run once
# the AddressSanitizer run, whose summary CI reads last, is done.
artifacts="$root/build/fuzz-artifacts"
mkdir -p "$artifacts"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
failed_fuzz=()
for target in "$root"/build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    mkdir -p "$corpus/$name"
    if [[ -d "$root/fuzz/corpus/$name" ]]; then
        cp "$root/fuzz/corpus/$name"/* "$corpus/$name/"
    fi
    log="$artifacts/$name.log"
    echo "fuzzing $name for ${fuzz_seconds}s"
    if "$netns" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$corpus/$name" >"$log" 2>&1; then
        tail -n 3 "$log"
    else
        cat "$log"
        echo "fuzzing $name FAILED; its output and crash input are in $artifacts/"
        failed_fuzz+=("$name")
    fi
done

"$netns" ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs" --timeout 600
if ((${#failed_fuzz[@]} > 0)); then
    exit 1
fi
