#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) over the sources of the Linux build:
#   scripts/tidy.sh              every file
#   scripts/tidy.sh --since REF  only the files changed since REF (a tag, a branch)
# The Windows-only files are not in the Linux compile database; the mingw build's
# -Wall -Wextra -Werror is their check. Needs a configured build/linux.
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
if [[ ${1:-} == --since ]]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$2" -- '*.cpp')
  ((${#files[@]})) || { echo "tidy: no sources changed since $2"; exit 0; }
fi
[[ -f build/linux/compile_commands.json ]] || cmake --preset linux >/dev/null
# The embedded page and scripts are generated sources; the generated headers they need
# come with a build of the core library.
cmake --build --preset linux -j2 --target velmar_core >/dev/null
pattern=.
if ((${#files[@]})); then
  pattern=$(printf '%s|' "${files[@]}")
  pattern="$PWD/(${pattern%|})\$"
fi
# A finding fails the pipeline, and with it this script (set -e, pipefail).
run-clang-tidy -p build/linux -j2 -quiet "$pattern" 2>&1 |
  { grep -v -E '^[0-9]+ warnings generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-[0-9]+ ' || true; } |
  sed 's/\x1b\[[0-9;]*m//g'
echo "clang-tidy: clean"
