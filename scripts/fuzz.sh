#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for a bounded
# time on a scratch copy of its seed corpus; the committed seeds never grow.
#   scripts/fuzz.sh [seconds-per-target]      (default 15)
# Exits non-zero when a target crashes, leaks, times out or violates one of
# its checks. The input that did it is kept in $BUILD_DIR/fuzz-artifacts/:
# turn it into a case of a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

SECONDS_EACH=${1:-15}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-2}
RSS_LIMIT_MB=1024   # far above what a target needs; a runaway allocation fails
MAX_LEN=4096        # bytes: a whole block or a dozen bursts

modcfg_install_missing "${MODCFG_CLANG_PACKAGES[@]}"

cmake --preset fuzz -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_all --parallel "$JOBS"

# Leaks inside third-party libraries only (see the file).
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

artifacts="$PWD/$BUILD_DIR/fuzz-artifacts"
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    binary="$BUILD_DIR/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$target: not built" >&2
        failed+=("$target")
        continue
    fi
    mkdir -p "$scratch/$target"
    cp "$seeds"* "$scratch/$target/"
    log="$scratch/$target.log"
    echo "== $target: ${SECONDS_EACH} s"
    status=0
    "$binary" -max_total_time="$SECONDS_EACH" -rss_limit_mb="$RSS_LIMIT_MB" -max_len="$MAX_LEN" \
              -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
              "$scratch/$target" >"$log" 2>&1 || status=$?
    grep -E '^Done [0-9]+ runs|stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "$target FAILED (exit $status):"
        grep -v -E '^(#[0-9]+|INFO:|MERGE)' "$log" | tail -60
        ls "$artifacts/$target-"* 2>/dev/null || true
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: failed: ${failed[*]}; inputs in $artifacts" >&2
    exit 1
fi
echo "fuzz: no finding"
