#!/usr/bin/env bash
# Set-up, build and run modcfg.
#   ./build.sh run     install what is missing, build, start modcfg-bw with a simulated module
#   ./build.sh test    install what is missing, build, run every test through CTest
#   ./build.sh build   install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
source scripts/packages.sh

configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

cmd=${1:-run}
case "$cmd" in
    build)
        modcfg_install_missing
        configure_and_build "$BUILD_DIR"
        ;;
    test)
        modcfg_install_missing
        configure_and_build "$BUILD_DIR"
        cd "$BUILD_DIR" && ctest --output-on-failure --timeout 300
        ;;
    run)
        modcfg_install_missing
        configure_and_build "$BUILD_DIR"
        exec scripts/run-with-simulator.sh "$BUILD_DIR"
        ;;
    *)
        echo "usage: $0 run|test|build" >&2
        exit 2
        ;;
esac
