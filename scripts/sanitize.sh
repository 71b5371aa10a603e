#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (clang) and runs every test through CTest.
#   scripts/sanitize.sh
# Exits non-zero on any finding: a sanitizer report ends the test that made
# it with a failure. scripts/lsan.supp silences leaks inside third-party
# libraries only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
JOBS=${JOBS:-2}

modcfg_install_missing "${MODCFG_CLANG_PACKAGES[@]}"

# Benchmarks say nothing under the sanitizers' slow-down.
cmake --preset sanitize -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD_DIR"
# One test at a time: the serial tests keep to the line's timing.
ctest --output-on-failure --timeout 300
