#!/usr/bin/env bash
# Shows that two builds draw the same client area, pixel for pixel: each
# program of each build runs on its own Xvfb, and the bottom 969 x 596 pixels
# of its window (under the menu bar, where there is one) are grabbed.
#   scripts/compare-client-area.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [GRABBER]
# GRABBER: x_grab_client_area (default: AFTER_BUILD_DIR/tests/app/). Exit 0
# when every program's pictures are equal; the pictures stay in a temporary
# folder that is printed.
set -euo pipefail
before=$1 after=$2
grabber=${3:-$after/tests/app/x_grab_client_area}
out=$(mktemp -d)
status=0

shot() { # build program file
    local build=$1 program=$2 file=$3 display server app rc=0
    exec {fd}< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x1024x24 2>/dev/null)
    server=$!
    read -r -t 20 display <&"$fd"
    DISPLAY=:$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$out/config "$build/app/$program" >/dev/null 2>&1 &
    app=$!
    DISPLAY=:$display "$grabber" "$program" "$file" || rc=$?
    kill "$app" "$server" 2>/dev/null || true
    wait "$app" "$server" 2>/dev/null || true
    return $rc
}

for program in modcfg modcfg-bw; do
    shot "$before" "$program" "$out/$program-before.ppm"
    shot "$after" "$program" "$out/$program-after.ppm"
    if cmp -s "$out/$program-before.ppm" "$out/$program-after.ppm"; then
        echo "$program: the client areas are the same, pixel for pixel"
    else
        echo "$program: the client areas differ" >&2
        status=1
    fi
done
echo "pictures in $out"
exit $status
