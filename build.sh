#!/usr/bin/env bash
# Set-up, build and run modcfg.
#   ./build.sh run     install what is missing, build, start modcfg-bw with a simulated module
#   ./build.sh test    install what is missing, build, run every test through CTest
#   ./build.sh build   install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
PACKAGES=(build-essential cmake qt6-base-dev qt6-serialport-dev libjpeg-dev
          fonts-liberation2 fonts-dejavu-core xvfb xauth)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

cmd=${1:-run}
case "$cmd" in
    build)
        install_missing
        configure_and_build "$BUILD_DIR"
        ;;
    test)
        install_missing
        configure_and_build "$BUILD_DIR"
        cd "$BUILD_DIR" && ctest --output-on-failure --timeout 300
        ;;
    run)
        install_missing
        configure_and_build "$BUILD_DIR"
        exec scripts/run-with-simulator.sh "$BUILD_DIR"
        ;;
    *)
        echo "usage: $0 run|test|build" >&2
        exit 2
        ;;
esac
