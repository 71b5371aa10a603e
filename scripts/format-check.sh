#!/usr/bin/env bash
# Checks that every C++ source and header is formatted as .clang-format says.
#   scripts/format-check.sh          list the files that differ, exit 1 if any
#   scripts/format-check.sh --fix    reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
modcfg_install_missing "${MODCFG_FORMAT_PACKAGES[@]}"

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format-14 -i "${files[@]}"
    exit 0
fi
differ=()
for file in "${files[@]}"; do
    clang-format-14 "$file" | cmp -s - "$file" || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${differ[@]}" >&2
    echo "Run scripts/format-check.sh --fix and commit the result." >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
