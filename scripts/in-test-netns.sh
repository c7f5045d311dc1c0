#!/usr/bin/env bash
# Runs a command inside a private network namespace with only loopback: lo up and a
# second loopback address 127.0.0.2, so nothing a test sends can leave the machine.
set -euo pipefail
if [[ "${NUBRIX_IN_TEST_NETNS:-}" != "1" ]]; then
    map=()
    [[ $(id -u) -ne 0 ]] && map=(--map-root-user)
    exec unshare --net "${map[@]}" env NUBRIX_IN_TEST_NETNS=1 "$0" "$@"
fi
ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
exec "$@"
