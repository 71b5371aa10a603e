#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs each in turn;
# each prints its figure against its goal.
#   scripts/bench.sh    as root on Debian 12: install what is missing, build, run every benchmark
# Exit status: 0 when every goal is met, 1 when one is missed, 2 when one
# could not run or the build failed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
# shellcheck source=scripts/packages.sh
source scripts/packages.sh
modcfg_install_missing

# Every bench/bench_<name>.cpp is the benchmark program bench_<name>.
benches=()
for source in bench/bench_*.cpp; do
    benches+=("$(basename "$source" .cpp)")
done

cmake --preset bench -B "$BUILD_DIR" >/dev/null || exit 2
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${benches[@]}" >/dev/null || exit 2

met=0 missed=0 broken=0
for bench in "${benches[@]}"; do
    echo "== $bench"
    status=0
    "$BUILD_DIR/bench/$bench" || status=$?
    case $status in
        0) met=$((met + 1)) ;;
        1) missed=$((missed + 1)) ;;
        *) broken=$((broken + 1)); echo "$bench could not run (exit status $status)" ;;
    esac
done
echo "benchmarks: $met met, $missed missed, $broken could not run"
[ "$broken" -gt 0 ] && exit 2
[ "$missed" -gt 0 ] && exit 1
exit 0
