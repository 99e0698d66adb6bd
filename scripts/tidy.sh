#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) over the sources of both builds:
#   scripts/tidy.sh              every file
#   scripts/tidy.sh --since REF  only the files changed since REF (a tag, a branch)
# The files of the Linux build are read through build/linux's compile database; the
# Windows-only files (src/platform/*_windows*.cpp, src/main_windows.cpp) through
# build/windows's, as the mingw-w64 compiler sees them.
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
if [[ ${1:-} == --since ]]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$2" -- '*.cpp')
  ((${#files[@]})) || { echo "tidy: no sources changed since $2"; exit 0; }
fi

# The Windows-only sources among `files` (all of them without --since), as a pattern.
windows_only='src/(platform/[a-z0-9_]*_windows(_test)?|main_windows)\.cpp'

# Runs run-clang-tidy over the files of build/$1 that match $2; the rest of the
# arguments go to run-clang-tidy. A finding fails the pipeline, and with it this script
# (set -e, pipefail).
tidy() {
  local preset=$1 pattern=$2
  shift 2
  [[ -f build/$preset/compile_commands.json ]] || cmake --preset "$preset" >/dev/null
  # The embedded page and scripts are generated sources; the generated headers they need
  # come with a build of the core library.
  cmake --build --preset "$preset" -j2 --target velmar_core >/dev/null
  run-clang-tidy -p "build/$preset" -j2 -quiet "$@" "$pattern" 2>&1 |
    { grep -v -E '^[0-9]+ warnings generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-[0-9]+ ' || true; } |
    sed 's/\x1b\[[0-9;]*m//g'
}

# The files of `files` (or every file) that match $1 and, unless $2 is "windows", do not
# match the Windows-only pattern; as one anchored pattern, empty when there are none.
pattern_of() {
  local match=$1 which=$2 chosen=() f
  if ((${#files[@]} == 0)); then
    [[ $which == windows ]] && echo "$PWD/$match\$" || echo .
    return
  fi
  for f in "${files[@]}"; do
    if [[ $f =~ ^$windows_only$ ]]; then
      [[ $which == windows ]] && chosen+=("$f")
    else
      [[ $which == windows ]] || chosen+=("$f")
    fi
  done
  ((${#chosen[@]})) || return 0
  local joined
  joined=$(printf '%s|' "${chosen[@]}")
  echo "$PWD/(${joined%|})\$"
}

linux=$(pattern_of . linux)
if [[ -n $linux ]]; then
  # Without --since, every file of the Linux database (no Windows-only file is in it).
  tidy linux "$linux"
fi

windows=$(pattern_of "$windows_only" windows)
if [[ -n $windows ]]; then
  # clang reads the mingw-w64 headers as the cross-compiler does: its target, and the
  # C++ library folders it searches (clang does not find those of a "-posix" GCC itself).
  cxx=x86_64-w64-mingw32-g++-posix
  command -v "$cxx" >/dev/null || { echo "tidy: $cxx is missing (scripts/setup.sh windows)" >&2; exit 1; }
  extra=(-extra-arg-before=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++)
  while read -r dir; do
    [[ $dir == */c++* ]] && extra+=("-extra-arg=-isystem$(realpath "$dir")")
  done < <("$cxx" -xc++ -E -v /dev/null 2>&1 | sed -n '/#include <...>/,/^End of/{s/^ //p}')
  tidy windows "$windows" "${extra[@]}"
fi
echo "clang-tidy: clean"
