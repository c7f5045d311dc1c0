#!/usr/bin/env bash
# Builds the program (optimised) and runs it; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNUBRIX_BUILD_TESTS=OFF -DNUBRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target nubrix nubrix_asio_jack \
    nubrix-register-asio
# Lists the built JACK driver unless the registry has a JACK entry already; without write
# access to the machine registry the program still runs, without that driver.
"$root/build/release/platform/asio/register_tool/nubrix-register-asio" JACK \
    "$root/build/release/platform/asio/jack_driver/libnubrix_asio_jack.so" ||
    echo "run.sh: the JACK driver is not registered" >&2
exec "$root/build/release/ui/nubrix" "$@"
