#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test:
# native tests, a big messy client folder, the Windows build under Wine, a manifest made
# by either build read by the other, the release command (twice, one release signed with a
# throw-away certificate), the page in Chromium, the window end to end, the house rules
# (format, includes, clang-tidy), the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests that start threads under ThreadSanitizer, and the
# fuzz targets for a short while. Every stage but the sanitizers is also a CTest entry:
# `ctest --test-dir build/linux -L <label>` (see cmake/Tests.cmake).
# Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-30}
bash scripts/setup.sh all || exit 1

# Each stage's output is also kept in build/test-logs, so that the failures of a long
# run can be shown again at its end, where a reader of only the last lines sees them.
LOGS=build/test-logs
rm -rf "$LOGS" && mkdir -p "$LOGS"
passed=0 failed=0 failures=() failure_logs=()
stage() {
  local name=$1; shift
  local log=$LOGS/$((passed + failed + 1)).log
  echo
  echo "=== $name"
  local start=$SECONDS
  "$@" 2>&1 | tee "$log"
  if ((PIPESTATUS[0] == 0)); then
    passed=$((passed + 1)); echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1)); failures+=("$name") failure_logs+=("$log"); echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

# The lines that say what went wrong: test failures with what follows them, compiler and
# script errors; the stage's last lines when nothing matches.
show_failures() {
  local log=$1 lines
  lines=$(grep -E -A12 ': Failure$|\[  FAILED  \]|[Ee]rror:|FAILED' "$log" | head -n 150)
  [[ -n $lines ]] || lines=$(tail -n 40 "$log")
  printf '%s\n' "$lines"
}

native() {
  cmake --preset linux >/dev/null && cmake --build --preset linux -j2 && ctest --preset linux -j2 --timeout 300 &&
    bash tests/planted/run.sh linux
}
sanitized() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j2 &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j2 --timeout 600
}
threads() {
  cmake --preset tsan >/dev/null && cmake --build --preset tsan -j2 --target velmar_tests diskmodel &&
    ctest --preset tsan -j2 --timeout 600
}

stage "native tests" native
stage "a big client folder with unreadable entries" bash tests/robustness.sh
stage "windows tests under wine" bash scripts/test-windows.sh
stage "manifests cross between the two builds" bash tests/cross-manifest.sh
stage "release: two folders, same bytes; signed, verified, run under wine" bash tests/release.sh
stage "page tests in chromium" bash tests/page/run.sh
stage "window end to end" bash tests/gui/e2e.sh
stage "house rules: format, includes, clang-tidy" bash scripts/check-style.sh
stage "sanitizer tests" sanitized
stage "tests that start threads, under ThreadSanitizer" threads
stage "fuzz targets (${FUZZ_SECONDS} s each)" bash scripts/fuzz.sh "$FUZZ_SECONDS"

echo
for i in "${!failures[@]}"; do
  echo "--- failed stage: ${failures[i]} (full output in ${failure_logs[i]})"
  show_failures "${failure_logs[i]}"
done
echo "$passed passed, $failed failed"
((failed == 0))
