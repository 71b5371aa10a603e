#!/usr/bin/env bash
# Renders the icon's PNG sizes from packaging/icons/modcfg.svg. Run after
# changing the SVG and commit the PNGs: the build itself does not need rsvg.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
modcfg_install_missing librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" packaging/icons/modcfg.svg \
        --output "packaging/icons/modcfg-$size.png"
done
