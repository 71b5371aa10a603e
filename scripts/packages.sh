# shellcheck shell=bash
# Sourced by the scripts that build modcfg: the Debian packages they need and
# a function that installs those that are missing.
#   modcfg_install_missing [extra-package...]
# installs MODCFG_PACKAGES plus the extra ones, when any is missing.

MODCFG_PACKAGES=(build-essential cmake pkg-config qt6-base-dev libjpeg-dev libfontconfig-dev libcsv-dev libcli11-dev libudev-dev
                 libgensio-dev libqt6sql6-sqlite libqt6sql6-psql
                 libx11-dev libxcb1-dev libxcb-damage0-dev
                 fonts-liberation2 fonts-dejavu-core xvfb xauth)
# Used only by tests: CHIRP, whose own CSV reader checks our CHIRP export;
# ser2net, the network serial server in front of simulated modules; the
# accessibility bus, its Python client, dbus-launch and xprop for what a screen
# reader and the desktop find in the window; xdotool and xclip for the
# keyboard and the clipboard of the channel table's test; PostgreSQL's server
# for a throwaway cluster and sqlite3 for a second process holding a records
# file's lock; zsh and fish, which load modcfgctl's completion scripts.
# shellcheck disable=SC2034 # used by the scripts that source this file
MODCFG_TEST_PACKAGES=(chirp ser2net at-spi2-core python3-pyatspi dbus-x11 x11-utils xdotool xclip postgresql sqlite3
                      zsh fish)
# clang with its sanitizer and libFuzzer run-times, and llvm-symbolizer for
# readable sanitizer reports.
# shellcheck disable=SC2034 # used by the scripts that source this file
MODCFG_CLANG_PACKAGES=(clang libclang-rt-14-dev llvm)
# The Win32 serial backend cross-compiled and run under Wine
# (scripts/wine-check.sh).
# shellcheck disable=SC2034
MODCFG_WINE_PACKAGES=(wine64 g++-mingw-w64-x86-64-posix)
# The formatter that scripts/format-check.sh runs against .clang-format.
# shellcheck disable=SC2034
MODCFG_FORMAT_PACKAGES=(clang-format-14)
# Building the Debian package (./build.sh package: dpkg-buildflags and
# dpkg-shlibdeps from dpkg-dev, file for CPack, help2man) and checking it
# (scripts/package-check.sh). CPack writes root-owned archives itself, so no
# fakeroot; the icon's PNGs are committed, so rsvg-convert is needed only by
# scripts/render-icons.sh.
# shellcheck disable=SC2034
MODCFG_PACKAGING_PACKAGES=(dpkg-dev file help2man lintian desktop-file-utils appstream)

modcfg_install_missing() {
    local missing=() p
    for p in "${MODCFG_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
