#!/usr/bin/env bash
# Fails, naming each one, on symbols of test or benchmark code in the shipped binaries:
# the scripted audio backend, the trace writer's hold, the paced backend, and anything
# of the test support's or the benchmarks' namespaces.
#   check_product_symbols.sh <nm> <binary>...
set -uo pipefail
nm=$1
shift
pattern='Scripted|CTraceWriterHold|Paced|nubrix::test::|nubrix::bench::'
failed=0
for binary in "$@"; do
    if ! symbols=$("$nm" -C "$binary" 2>&1) || [[ -z $symbols ]]; then
        echo "$binary: no symbols to check: $symbols"
        failed=1
        continue
    fi
    found=$(grep -E "$pattern" <<<"$symbols" | sed -E 's/^[0-9a-f ]+ [A-Za-z] //' | sort -u)
    if [[ -n $found ]]; then
        while IFS= read -r symbol; do
            echo "$binary: test code linked: $symbol"
        done <<<"$found"
        failed=1
    fi
done
exit $failed
