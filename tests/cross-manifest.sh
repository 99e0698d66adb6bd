#!/usr/bin/env bash
# A manifest built by one build must read the same on the other: staff build it on a
# Linux server and players check with the Windows program, and the other way round.
# Builds a small sample client, makes its manifest with both programs, compares the two
# (all but the creation time) and checks the client with each program against the
# manifest of the other. Needs the linux and windows builds (scripts/test.sh makes them).
set -euo pipefail
cd "$(dirname "$0")/.."

linux=build/linux/velmar-checker
windows=build/windows/Velmar-Checker.exe
work=build/cross-manifest
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64

rm -rf "$work"
mkdir -p "$work"
build/linux/make_sample --size 8M --seed 7 --out "$work/client" >/dev/null

"$linux" -make-manifest -no-pause -label 1.1 -o "$work/linux.json.gz" "$work/client" >/dev/null
"$wine" "$windows" -make-manifest -no-pause -label 1.1 -o "$(winepath -w "$work/windows.json.gz" 2>/dev/null)" \
  "$(winepath -w "$work/client" 2>/dev/null)" >/dev/null </dev/null

without_time() { gunzip -c "$1" | sed -E 's/"created":"[^"]*"/"created":""/'; }
if ! cmp -s <(without_time "$work/linux.json.gz") <(without_time "$work/windows.json.gz"); then
  echo "the two builds wrote different manifests of the same client" >&2
  diff <(without_time "$work/linux.json.gz" | head -c 2000) <(without_time "$work/windows.json.gz" | head -c 2000) >&2 || true
  exit 1
fi

# The console says "No problems found."; the saved report has the comparison's summary.
expect_clean() {
  local who=$1 out=$2 report
  report=$(cat "$work"/client/Velmar-Report-*.txt 2>/dev/null || true)
  rm -f "$work"/client/Velmar-Report-*.txt
  if ! grep -q "No problems found." <<<"$out" ||
     ! grep -qE "^([0-9]+) of \1 official files are correct." <<<"${report//$'\r'/}"; then
    echo "$who: the clean client does not pass against the other build's manifest:" >&2
    echo "$out" >&2
    exit 1
  fi
}
expect_clean "windows program, linux manifest" "$("$wine" "$windows" -text -no-pause -no-system \
  -manifest "$(winepath -w "$work/linux.json.gz" 2>/dev/null)" "$(winepath -w "$work/client" 2>/dev/null)" </dev/null 2>&1)"
expect_clean "linux program, windows manifest" "$("$linux" -text -no-pause -no-system \
  -manifest "$work/windows.json.gz" "$work/client" 2>&1)"
echo "both builds write the same manifest and accept each other's"
