#!/usr/bin/env bash
# What others leave in the game folder, beside the program, in the working folder or in
# a fallback folder must not act through the checker. Runs the built program of one
# build tree (linux: build/linux; windows: build/windows under Wine) against:
#   - DLLs named like system DLLs beside the program and in the working folder, with
#     Wine told to prefer such DLLs (Windows build): in text mode offline and with a
#     download, and in window mode up to the fallback question; none may be loaded, and
#     the report must be the one made without them;
#   - links under the names the checker writes (the write-check file, the report for
#     the next seconds, in the client folder and in a fallback folder), pointing at a
#     victim file: the victim stays as it was and the report takes a free name;
#   - programs the checker starts (PowerShell, Notepad; on Linux the desktop's tools)
#     in the working folder with a relative search path entry: none may start.
set -euo pipefail
cd "$(dirname "$0")/../.."

kind=${1:?usage: tests/planted/run.sh linux|windows}
work=$(mktemp -d /tmp/velmar-planted-XXXXXX)
server_pid=
cleanup() {
  [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/app" "$work/cwd" "$work/client" "$work/home/Desktop"
printf 'MZ' >"$work/client/Velmar.exe"
printf '[Data]\r\n0=data.grf\r\n' >"$work/client/DATA.INI"
echo precious >"$work/victim.txt"

if [[ $kind == windows ]]; then
  export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
  cp build/windows/Velmar-Checker.exe "$work/app/"
  exe=$work/app/Velmar-Checker.exe
  native_path() { local p=${1//\//\\}; echo "Z:$p"; }
  checker() { (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/lib/wine/wine64 "$exe" "$@" </dev/null 2>/dev/null); }
  # Wine keeps the user's Desktop in the prefix.
  desktop=$WINEPREFIX/drive_c/users/$(whoami)/Desktop
  mkdir -p "$desktop"
else
  cp build/linux/velmar-checker "$work/app/"
  exe=$work/app/velmar-checker
  native_path() { echo "$1"; }
  checker() { (cd "$work/cwd" && HOME=$work/home "$exe" "$@" </dev/null 2>/dev/null); }
  desktop=$work/home/Desktop
fi
client=$(native_path "$work/client")

# The report text without its time line, and the path the output names.
report_of() { grep -v '^Generated:' "$1" | tr -d '\r'; }
saved_in() { sed -n 's/^Full report saved to: //p' <<<"$1" | tr -d '\r'; }
unix_path() {
  [[ $kind == windows ]] || { echo "$1"; return; }
  local p=${1//\\//}
  case $p in
    Z:*) echo "${p#Z:}" ;;
    C:*) echo "$WINEPREFIX/drive_c${p#C:}" ;;
    *) echo "$p" ;;
  esac
}
# The reports a run left, gone before the next run.
clear_reports() { rm -f "$work/client"/Velmar-Report-* "$desktop"/Velmar-Report-*; }

if [[ $kind == windows ]]; then
  echo "--- DLLs named like system DLLs beside the program and in the working folder"
  x86_64-w64-mingw32-gcc -O2 -shared -nostdlib -e DllMain tests/planted/marker.c -lkernel32 -o "$work/marker.dll"
  x86_64-w64-mingw32-gcc -O2 -DMARKER_PROGRAM tests/planted/marker.c -o "$work/marker.exe"
  dlls=(winhttp bcrypt version dbghelp dwmapi uxtheme)
  overrides="$(IFS=,; echo "${dlls[*]}")=n,b"

  mkdir -p "$work/www"
  checker -make-manifest -o "$(native_path "$work/www/velmar-manifest.json.gz")" "$client" >/dev/null ||
    fail "the manifest could not be made"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
  server_pid=$!
  url=http://127.0.0.1:$port/velmar-manifest.json.gz
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

  declare -A runs=([offline]="-offline" [download]="-manifest $url")
  for mode in offline download; do
    # shellcheck disable=SC2086 # the options are words
    out=$(checker -text -no-pause -no-system ${runs[$mode]} "$client") || fail "$mode run without planted DLLs failed"
    want=$(report_of "$(unix_path "$(saved_in "$out")")")
    clear_reports
    for d in "${dlls[@]}"; do cp "$work/marker.dll" "$work/app/$d.dll"; cp "$work/marker.dll" "$work/cwd/$d.dll"; done
    # shellcheck disable=SC2086
    out=$(WINEDLLOVERRIDES=$overrides checker -text -no-pause -no-system ${runs[$mode]} "$client") ||
      fail "$mode run with planted DLLs failed: $out"
    got=$(report_of "$(unix_path "$(saved_in "$out")")")
    clear_reports
    rm -f "$work"/{app,cwd}/*.dll
    [[ $mode == offline ]] || grep -q "^Reference:     $url" <<<"$got" || fail "the download was not used: $got"
    [[ $got == "$want" ]] || fail "$mode report differs with planted DLLs:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
    echo "$mode: same report, no planted DLL loaded"
  done
  for d in "${dlls[@]}"; do cp "$work/marker.dll" "$work/app/$d.dll"; cp "$work/marker.dll" "$work/cwd/$d.dll"; done
  # Without a browser and without a display the window gives way to the fallback
  # question, which the message box answers at once.
  WINEDLLOVERRIDES=$overrides checker >/dev/null || true
  rm -f "$work"/{app,cwd}/*.dll
  echo "window mode up to the fallback question: no planted DLL loaded"
  marks=$(find "$work" -name '*.ran')
  [[ -z $marks ]] || fail "planted DLLs were loaded: $marks"
fi

echo "--- links under the names the checker writes"
# Links to the victim under the report's names for the next half minute (a start under
# Wine on a busy machine takes seconds), each from "" to "-upto".
plant_reports() {  # folder victim upto
  python3 - "$@" <<'PY'
import os, sys, time
folder, victim, upto = sys.argv[1], sys.argv[2], int(sys.argv[3])
now = time.time()
for s in range(30):
    stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(now + s))
    for n in range(1, upto + 1):
        name = os.path.join(folder, "Velmar-Report-%s%s.txt" % (stamp, "" if n == 1 else "-%d" % n))
        if not os.path.lexists(name):
            os.symlink(victim, name)
PY
}
ln -s "$work/victim.txt" "$work/client/.velmar-write-test"
plant_reports "$work/client" "$work/victim.txt" 1
out=$(checker -text -no-pause -no-system -offline "$client") || fail "the run with planted links failed"
saved=$(unix_path "$(saved_in "$out")")
[[ $saved == "$work/client/Velmar-Report-"*-2.txt && -f $saved && ! -L $saved ]] ||
  fail "the report did not take the free name in the client folder: $out"
# A leftover write-check name is removed (the link itself, never its target), then the
# probe is made new and removed again. Wine opens a Unix link only through to its target,
# so there the link is left in place and the write test gives way; the victim stays whole
# either way (checked below).
if [[ $kind == linux ]]; then
  [[ -L $work/client/.velmar-write-test || -e $work/client/.velmar-write-test ]] &&
    fail "the planted write-check link was left, or the probe stayed"
else
  [[ -L $work/client/.velmar-write-test ]] || fail "Wine removed the planted write-check link or its target"
fi
grep -q 'Cannot write into the client folder' "$saved" && fail "a taken write-check name was reported as unwritable"
[[ $(cat "$work/victim.txt") == precious ]] || fail "the victim was written through a link"
echo "client folder: victim unchanged, report saved as ${saved##*/}"
rm -f "$saved"

# Every name the client folder could take is a link: the report goes to the Desktop,
# where the names of the next seconds are links as well.
plant_reports "$work/client" "$work/victim.txt" 100
plant_reports "$desktop" "$work/victim.txt" 1
out=$(checker -text -no-pause -no-system -offline "$client") || fail "the run with planted links failed"
saved=$(unix_path "$(saved_in "$out")")
[[ $saved == "$desktop/Velmar-Report-"*-2.txt && -f $saved && ! -L $saved ]] ||
  fail "the report did not take the free name on the Desktop: $out"
[[ $(cat "$work/victim.txt") == precious ]] || fail "the victim was written through a link"
echo "fallback folder: victim unchanged, report saved as ${saved##*/}"
clear_reports
rm -f "$work/client/.velmar-write-test"

echo "--- programs in the working folder with a relative search path entry"
if [[ $kind == windows ]]; then
  cp "$work/marker.exe" "$work/cwd/powershell.exe"
  cp "$work/marker.exe" "$work/cwd/notepad.exe"
  # Wine puts WINEPATH before the system's folders; the system probes and the report's
  # opening in Notepad look both programs up.
  out=$(WINEPATH=. checker -text -no-pause -offline "$client") || fail "the run with planted programs failed"
else
  for p in xdg-open sh xclip wl-copy zenity; do
    printf '#!/bin/sh\ntouch "$0.ran"\n' >"$work/cwd/$p"
    chmod +x "$work/cwd/$p"
  done
  out=$(DISPLAY=:velmar-none PATH=".:$PATH" checker -text -no-pause -offline "$client") ||
    fail "the run with planted programs failed"
fi
sleep 1  # a program started without waiting would have run by now
marks=$(find "$work" -name '*.ran')
[[ -z $marks ]] || fail "planted programs were started: $marks"
echo "no planted program started"
clear_reports
echo "planted files: all passed"
