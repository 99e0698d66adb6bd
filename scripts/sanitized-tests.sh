#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer: "asan" (AddressSanitizer and
# UndefinedBehaviorSanitizer, every test) or "tsan" (ThreadSanitizer, the tests labelled
# "threads", which are the ones that start threads).
# usage: scripts/sanitized-tests.sh asan|tsan
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
  asan)
    cmake --preset asan >/dev/null && cmake --build --preset asan -j2
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j2 --timeout 600 ;;
  tsan)
    cmake --preset tsan >/dev/null && cmake --build --preset tsan -j2 --target velmar_tests diskmodel
    ctest --preset tsan -j2 --timeout 600 --no-tests=error ;;
  *) echo "usage: $0 asan|tsan" >&2; exit 2 ;;
esac
