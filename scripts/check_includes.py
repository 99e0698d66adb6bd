#!/usr/bin/env python3
"""Fails when a file of src/ includes a layer above its own.

The program is built in layers, each using only those below it:

  util/  <  platform/ and the shared interfaces (reporter with its console reporter ui,
            version, embedded)
         <  grf  <  manifest  <  scan, report  <  interpret  <  diag_windows
         <  check, main's client-folder lookup  <  gui_windows  <  main

A unit may include its own files, and units on the same level do not include each
other. Unit tests (*_test.cpp) may include anything. Prints every include between units
with its direction, then the ones that break the rule; exit status 1 if there are any.
"""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

# (unit, level) for a file, by its path under src/; first match wins.
UNITS = [
    (r"^util/", "util", 0),
    (r"^platform/", "platform", 1),
    (r"^(reporter|ui|version|embedded)\.", "shared", 1),
    (r"^(grf|euckr)", "grf", 2),
    (r"^manifest", "manifest", 3),
    (r"^scan", "scan", 4),
    (r"^report\.|^report_", "report", 4),
    (r"^interpret", "interpret", 5),
    (r"^diag_", "diag_windows", 6),
    (r"^check", "check", 7),
    (r"^main_locate\.", "main (client folder lookup)", 7),
    (r"^gui_", "gui_windows", 8),
    (r"^main", "main", 9),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit_of(rel):
    for pattern, unit, level in UNITS:
        if re.search(pattern, rel):
            return unit, level
    return None


def resolve(including, name):
    """The included file's path under src/, or None for one outside it."""
    for base in (including.parent, SRC):
        candidate = (base / name).resolve()
        if candidate.is_file() or candidate.with_suffix(candidate.suffix + ".in").is_file():
            try:
                return candidate.relative_to(SRC).as_posix()
            except ValueError:
                return None
    # version.h is generated from version.h.in into the build tree.
    return name if (SRC / (name + ".in")).is_file() else None


def main():
    arrows, broken, unknown = {}, [], []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.name.endswith("_test.cpp"):
            continue
        rel = path.relative_to(SRC).as_posix()
        source = unit_of(rel)
        if source is None:
            unknown.append(rel)
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_rel = resolve(path, name)
            if target_rel is None:
                continue
            target = unit_of(target_rel)
            if target is None:
                unknown.append(target_rel)
            elif target[0] != source[0]:
                arrows[(source, target)] = arrows.get((source, target), 0) + 1
                if target[1] >= source[1]:
                    broken.append(f"{rel} -> {target_rel} ({source[0]} includes {target[0]})")
    for (source, target), count in sorted(arrows.items(), key=lambda a: (-a[0][0][1], a[0][1][1])):
        print(f"{source[0]:>28} -> {target[0]:<28} {count}")
    for rel in sorted(set(unknown)):
        print(f"no layer for src/{rel}: add it to UNITS in {pathlib.Path(__file__).name}")
    for line in broken:
        print("upward or sideways include:", line)
    return 1 if broken or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
