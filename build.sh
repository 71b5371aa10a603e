#!/usr/bin/env bash
# Set-up, build and run modcfg.
#   ./build.sh run     install what is missing, build, start modcfg-bw with a simulated module
#   ./build.sh test    install what is missing, build, run every test through CTest
#   ./build.sh build   install what is missing and build only
#   ./build.sh package install what is missing, build a Release into build-package/
#                      and make the Debian package there (modcfg_<version>_<arch>.deb)
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
source scripts/packages.sh

# configure_and_build <preset> <dir> [cmake options...]: presets in CMakePresets.json.
configure_and_build() {
    local preset=$1 dir=$2; shift 2
    # CI builds treat warnings as errors (MODCFG_WERROR=ON in the environment).
    cmake --preset "$preset" -B "$dir" -DMODCFG_WERROR="${MODCFG_WERROR:-OFF}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

cmd=${1:-run}
case "$cmd" in
    build)
        modcfg_install_missing
        configure_and_build default "$BUILD_DIR"
        ;;
    test)
        modcfg_install_missing "${MODCFG_TEST_PACKAGES[@]}"
        configure_and_build default "$BUILD_DIR"
        cd "$BUILD_DIR" && ctest --output-on-failure --timeout 300
        ;;
    run)
        modcfg_install_missing
        configure_and_build default "$BUILD_DIR"
        exec scripts/run-with-simulator.sh "$BUILD_DIR"
        ;;
    package)
        modcfg_install_missing "${MODCFG_PACKAGING_PACKAGES[@]}"
        package_dir=${PACKAGE_DIR:-build-package}
        launcher=()
        command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        # Debian's hardening flags, plus immediate binding.
        CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
            configure_and_build package "$package_dir" "${launcher[@]}"
        (cd "$package_dir" && cpack -G DEB)
        ;;
    *)
        echo "usage: $0 run|test|build|package" >&2
        exit 2
        ;;
esac
