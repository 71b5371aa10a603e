#!/usr/bin/env bash
# Builds serial_probe into OUT_DIR (default: the current directory):
#   build.sh          for this POSIX system, with the termios backend
#   build.sh win32    for Windows, with MinGW-w64 (posix threads) and the Win32 backend
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${OUT_DIR:-.}"
common=("$root/tools/serialprobe/serial_probe.cpp" "$root/platform/PortNames.cpp" "$root/platform/SerialSession.cpp"
        "$root/platform/SerialOpenError.cpp")
flags=(-std=c++17 -O2 -Wall -Wextra -Wpedantic -I"$root/platform" -I"$root/protocol")
if [[ "${1:-}" == win32 ]]; then
  x86_64-w64-mingw32-g++-posix "${flags[@]}" -static "${common[@]}" "$root/platform/SerialWin32.cpp" -o "$out/serial_probe.exe"
else
  "${CXX:-c++}" "${flags[@]}" -pthread "${common[@]}" "$root/platform/SerialPosix.cpp" "$root/platform/UucpLock.cpp" -o "$out/serial_probe"
fi
