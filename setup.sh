#!/usr/bin/env bash
# Sets up a Debian machine for Spectrum Display, builds it, and then either starts the
# program or runs the whole test suite.
#
#   ./setup.sh run [ARG ...]   install what is missing, build the program alone, start it
#   ./setup.sh test            install what is missing, build the tests, run every test
#
# Environment: BUILD_DIR (default build), SD_SANITIZE (e.g. address,undefined),
# SD_BUILD_BENCH=ON to build the benchmarks with the tests, SD_WERROR=ON to fail on any
# warning, SD_TEST_LABELS to run only the test programs whose names match that regular
# expression (e.g. "storm_test|sound_test").
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev
    fonts-liberation2 libgtest-dev libbenchmark-dev libfftw3-dev pulseaudio pulseaudio-utils
    libsndfile1-dev libsoxr-dev libpng-dev libx11-dev libxtst-dev libwayland-dev xvfb xdotool
    weston libgl1-mesa-dri)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Builds the given targets, or everything the configuration holds when none are given.
build() {
    local dir=${BUILD_DIR:-build}
    cmake -S . -B "$dir" -DSD_SANITIZE="${SD_SANITIZE:-}" -DSD_BUILD_BENCH="${SD_BUILD_BENCH:-OFF}" -DSD_WERROR="${SD_WERROR:-OFF}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" ${1:+--target "$@"}
}

mode=${1:-}
case "$mode" in
    run)
        shift
        install_missing
        build spectrum-display
        exec "${BUILD_DIR:-build}/spectrum-display" "$@"
        ;;
    test)
        install_missing
        build
        cd "${BUILD_DIR:-build}"
        ctest --output-on-failure -j "$(nproc)" ${SD_TEST_LABELS:+-L "$SD_TEST_LABELS"}
        ;;
    *)
        echo "usage: ./setup.sh run [ARG ...] | ./setup.sh test" >&2
        exit 2
        ;;
esac
