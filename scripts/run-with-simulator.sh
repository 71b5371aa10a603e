#!/usr/bin/env bash
# Starts modcfg-bw with a simulated module attached on a free port and stops
# the simulator when the window closes.
#   scripts/run-with-simulator.sh [build-dir]
set -euo pipefail
BUILD_DIR=${1:-build}
SIM_LOG=$(mktemp)

"$BUILD_DIR/tools/modsim" --edition bandwidth >"$SIM_LOG" 2>&1 &
SIM_PID=$!
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    rm -f "$SIM_LOG"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=""
for _ in $(seq 50); do
    port=$(grep -m1 -o '^COM[0-9]\+' "$SIM_LOG" || true)
    [ -n "$port" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$SIM_LOG" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the simulated module did not start" >&2; exit 1; }

echo "A simulated module is attached as $port: choose \"$port\" in the port list and press OPEN."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$BUILD_DIR/app/modcfg-bw" &
else
    echo "No display found: running under Xvfb, where the window cannot be seen. Stop it with Ctrl+C."
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$BUILD_DIR/app/modcfg-bw" &
fi
APP_PID=$!
wait "$APP_PID"
APP_PID=""
