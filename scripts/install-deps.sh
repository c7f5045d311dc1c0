#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing) needs.
# Does nothing when they are all present already.
set -euo pipefail

build_packages=(cmake make g++ pkg-config libcrypto++-dev libsamplerate0-dev libopus-dev
    libspeex-dev libspeexdsp-dev libspandsp-dev libgsm1-dev libwebrtc-audio-processing-dev
    libpulse-dev libjack-jackd2-dev libwxgtk3.2-dev)
test_packages=(zlib1g-dev libgtest-dev libgmock-dev googletest libbenchmark-dev iproute2
    util-linux pulseaudio pulseaudio-utils jackd2 clang-14 libclang-rt-14-dev gnupg gpgv xvfb
    xauth openbox python3)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "test" ]]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
