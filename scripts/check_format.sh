#!/usr/bin/env bash
# Fails when a C or C++ source of the tree differs from what .clang-format
# makes of it; names each such file. `bash scripts/check_format.sh --fix`
# formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  echo "run: bash scripts/check_format.sh --fix"
  exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"
