#!/usr/bin/env python3
"""Fails when a test file starts threads but names no suite in VELMAR_THREADED_SUITES(...),
or names a suite it does not hold: such a test would silently skip the ThreadSanitizer run,
which picks tests by the label those names give them (cmake/Tests.cmake)."""
import pathlib
import re
import subprocess
import sys

# What starts a thread in the test process: the standard library's threads, and the
# project's pieces that start them (worker pool, archive indexer, window host and scan,
# loopback server).
STARTS_THREADS = re.compile(
    r"std::(j?thread|async)\b|\bWorkerPool\b|\barchiveIndexer\b|\bEntryCRCs\b|\bfileHashes\b"
    r"|\bLoopbackServer\b|\bWebViewHost\b|\bDevToolsConnection\b|\bguiApp\b"
)
DECLARED = re.compile(r"^VELMAR_THREADED_SUITES\(([^)]*)\)", re.M)
SUITE = re.compile(r"^TEST(?:_F|_P)?\(\s*(\w+)\s*,", re.M)


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    files = subprocess.run(["git", "ls-files", "*_test.cpp"], cwd=root, capture_output=True, text=True,
                           check=True).stdout.split()
    faults = []
    checked = 0
    for name in files:
        text = (root / name).read_text(encoding="utf-8")
        declared = {s.strip() for m in DECLARED.finditer(text) for s in m.group(1).split(",") if s.strip()}
        suites = set(SUITE.findall(text))
        for missing in sorted(declared - suites):
            faults.append(f"{name}: VELMAR_THREADED_SUITES names {missing}, which the file does not hold")
        if STARTS_THREADS.search(text):
            checked += 1
            if not declared:
                faults.append(f"{name}: starts threads but names no suite in VELMAR_THREADED_SUITES(...)")
    for f in faults:
        print(f, file=sys.stderr)
    if not faults:
        print(f"{checked} test files start threads; each names its suites for the ThreadSanitizer run")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
