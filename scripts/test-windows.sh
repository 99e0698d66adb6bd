#!/usr/bin/env bash
# Cross-builds the Windows program and its tests (cmake --preset windows) and runs the
# tests under Wine, in a Wine prefix of the build tree's own (build/windows/wineprefix).
# Extra arguments go to ctest, e.g. scripts/test-windows.sh -V.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j2

exe=$build/Velmar-Checker.exe
# The program must stand alone on any Windows PC, and take no code from its own folder:
# Windows looks for an imported DLL that is not one of its known DLLs next to the
# program first, so the import table names known DLLs only (winhttp, bcrypt and the
# rest are loaded at run time from the system folder).
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "Velmar-Checker.exe imports: $imports"
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll|msvcrt.dll|advapi32.dll|user32.dll|shell32.dll|gdi32.dll|ole32.dll|oleaut32.dll|shlwapi.dll|ws2_32.dll) ;;
    *) echo "DLL import that is not a known DLL: $dll" >&2; exit 1 ;;
  esac
done
subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem\s*//p')
[[ $subsystem == 00000002* ]] || { echo "not a GUI-subsystem program: $subsystem" >&2; exit 1; }
# Exactly our resources: icon group 1, version record 1 and manifest 1, and no second
# manifest from the toolchain (some mingw builds link a default one).
resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc | grep -E '^[0-9]+ (14|24|VERSIONINFO)\b' | sort | tr '\n' ' ')
want='1 14 /* RT_GROUP_ICON */ 1 24 /* RT_MANIFEST */ 1 VERSIONINFO '
[[ $resources == "$want" ]] || { echo "unexpected resources: $resources" >&2; exit 1; }

export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine64
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "Creating the Wine prefix $WINEPREFIX (once, about 10 s)"
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
fi

# A bare "wineserver -p" right before ctest can hang it; a first program start brings
# the server and Wine's services up, so that ctest's output pipe is not held by them.
status=0
/usr/lib/wine/wineserver64 -p || true  # fails when a server already runs; that one serves too
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
# Some tests bound times (a deadline kills a script, a download gives up), and Wine on a
# busy two-core machine can overrun them: a failed run gets one more, and the first
# run's output stays in the log.
(cd $build && ctest --output-on-failure --repeat until-pass:2 "$@") || status=$?
# DLLs, links and programs planted around the program under Wine.
((status != 0)) || bash tests/planted/run.sh windows || status=$?
# Downloads over TLS from a loopback server on the host, which Wine shares.
bash tests/tls/run.sh windows || status=$?
/usr/lib/wine/wineserver64 -k || true
exit $status
