#!/usr/bin/env bash
# Builds the program (optimised) and runs it; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNUBRIX_BUILD_TESTS=OFF -DNUBRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target nubrix
exec "$root/build/release/ui/nubrix" "$@"
