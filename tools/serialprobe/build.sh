#!/usr/bin/env bash
# Builds serial_probe into OUT_DIR (default: the current directory) without
# CMake or Qt; on this system `cmake -DMODCFG_SERIAL_PROBE=ON` builds it too.
#   build.sh          for this POSIX system, with the termios backend
#   build.sh win32    for Windows, with MinGW-w64 (posix threads) and the Win32 backend
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${OUT_DIR:-.}"
serial="$root/platform/serial"
common=("$root/tools/serialprobe/serial_probe.cpp" "$serial/PortNames.cpp" "$serial/NetAddress.cpp" "$serial/PortKinds.cpp" "$serial/SerialSession.cpp"
        "$serial/SerialDevice.cpp" "$serial/SerialOpenError.cpp")
flags=(-std=c++17 -O2 -Wall -Wextra -Wpedantic -I"$serial/include" -I"$serial" -I"$root/protocol" -I"$root/common")
if [[ "${1:-}" == win32 ]]; then
  x86_64-w64-mingw32-g++-posix "${flags[@]}" -static "${common[@]}" "$serial/SerialWin32.cpp" -o "$out/serial_probe.exe"
else
  "${CXX:-c++}" "${flags[@]}" -pthread "${common[@]}" "$serial/SerialPosix.cpp" "$serial/UucpLock.cpp" -o "$out/serial_probe"
fi
