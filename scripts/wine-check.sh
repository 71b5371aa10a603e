#!/usr/bin/env bash
# The Win32 serial backend on this machine: serial_probe cross-compiled with
# MinGW-w64 and run under Wine against the simulated module, through the real
# Win32 calls (CreateFile on \\.\COM1, SetCommState, SetCommTimeouts,
# overlapped WriteFile/ReadFile, the read interval as the 100 ms burst rule).
# It identifies the module (one 15-byte burst) and reads its block (one
# 303-byte burst: 301 bytes and CR LF).
#   scripts/wine-check.sh    exit 0 pass, 1 fail, 77 when Wine or MinGW cannot be installed
# Every step is bounded in time. BUILD_DIR (default build) holds modsim.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
source scripts/packages.sh

if ! modcfg_install_missing "${MODCFG_WINE_PACKAGES[@]}" >/dev/null; then
    echo "wine-check: Wine or MinGW-w64 cannot be installed here; skipped"
    exit 77
fi
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

work=$(mktemp -d)
modsim_pid=""
cleanup() {
    [ -n "$modsim_pid" ] && kill "$modsim_pid" 2>/dev/null && wait "$modsim_pid" 2>/dev/null
    WINEPREFIX="$work/prefix" timeout 30 "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "wine-check: FAIL: $*" >&2
    exit 1
}

echo "wine-check: building serial_probe.exe with MinGW-w64"
OUT_DIR="$work" timeout 600 tools/serialprobe/build.sh win32 || fail "the MinGW build of serial_probe failed"
[ -x "$BUILD_DIR/tools/modsim" ] || timeout 900 cmake --build "$BUILD_DIR" --target modsim >/dev/null \
    || fail "cannot build modsim in $BUILD_DIR"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
timeout 180 "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix"

mkdir -m 700 "$work/ports"
"$BUILD_DIR/tools/modsim" --dir "$work/ports" --port 1 >"$work/modsim.log" 2>&1 &
modsim_pid=$!
pty=""
for _ in $(seq 50); do
    pty=$(awk 'NR == 1 { print $2 }' "$work/modsim.log")
    [ -n "$pty" ] && break
    sleep 0.1
done
[ -n "$pty" ] || fail "modsim did not start"

# Wine's mount manager rewrites dosdevices/comN from the registry each time
# it starts: the mapping to the pseudo-terminal goes there.
timeout 60 "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$pty" /f >/dev/null 2>&1 \
    || fail "cannot map COM1 to $pty"
timeout 30 "$wineserver" -k 2>/dev/null || true

# probe REQUEST EXPECTED-BURST: one burst, exactly the expected one.
probe() {
    local request=$1 expected=$2 out
    out=$(timeout 120 "$wine" "$work/serial_probe.exe" 1 "$request" 1500 2>/dev/null) || true
    echo "$out" | sed 's/^/    /'
    grep -qF "$expected" <<<"$out" || fail "$request: expected a burst '$expected'"
    grep -qF "; 1 burst(s)" <<<"$out" || fail "$request: the reply did not come as one burst"
}

echo "wine-check: identify over \\\\.\\COM1 -> $pty"
probe 'AAFAA' 'burst 1, 15 bytes: MR450_VER1.07\x0D\x0A'
echo "wine-check: read the block"
probe 'AAFA1' 'burst 1, 303 bytes: AA'
echo "wine-check: passed"
