#!/usr/bin/env bash
# The house rules a machine can check: every C and C++ file formatted as .clang-format
# says, no include pointing up a layer, every test file that starts threads labelled for
# ThreadSanitizer, and clang-tidy clean. Fails on the first kind
# of fault it finds, after listing every fault of that kind.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "--- format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' '*.h.in')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "${#sources[@]} files formatted"

echo "--- includes"
python3 scripts/check_includes.py

echo "--- tests that start threads carry the ThreadSanitizer label"
python3 scripts/check_thread_labels.py

echo "--- clang-tidy"
bash scripts/tidy.sh "$@"
