# shellcheck shell=bash
# Sourced by the scripts that build modcfg: the Debian packages they need and
# a function that installs those that are missing.
#   modcfg_install_missing [extra-package...]
# installs MODCFG_PACKAGES plus the extra ones, when any is missing.

MODCFG_PACKAGES=(build-essential cmake qt6-base-dev qt6-serialport-dev libjpeg-dev
                 fonts-liberation2 fonts-dejavu-core xvfb xauth libx11-dev libxcb1-dev)
# clang with its sanitizer and libFuzzer run-times, and llvm-symbolizer for
# readable sanitizer reports.
# shellcheck disable=SC2034 # used by the scripts that source this file
MODCFG_CLANG_PACKAGES=(clang libclang-rt-14-dev llvm)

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
