#!/usr/bin/env bash
# The window end to end, under Xvfb:
#  1. The Linux program, started without options in a sample client folder, opens its
#     window and finds the folder; the page's own "Start scan" runs the whole check run
#     and the result screen shows the report, through reloads, back keys and buttons, a
#     dropped file, zoom, small windows, printing and another page sent into the window
#     (e2e-driver.mjs). The browser is the real Chromium, started by a test-only wrapper
#     on the search path that first sleeps 20 s (a cold start) and adds a loopback
#     DevTools port, so the driver can attach; the program itself opens no port.
#  2. Without a browser, the program asks its question (zenity); "No" runs the text version.
#  3. With a browser that fails, the question names it and offers to try again; "No" runs
#     the text version.
#  4. Without a browser, the Windows build under Wine (the message box), when it is built.
# Screenshots go to tests/gui/artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
checker=${VELMAR_CHECKER:-$root/build/linux/velmar-checker}
checker_exe=${VELMAR_CHECKER_EXE:-$root/build/windows/Velmar-Checker.exe}
wineprefix=${VELMAR_E2E_WINEPREFIX:-$root/build/wine-e2e}
artifacts=$here/artifacts
chromium_bin=$(command -v chromium || true)

fail() { echo "e2e: $*" >&2; exit 1; }
[[ -x $checker ]] || fail "no Linux build at $checker (build it, or set VELMAR_CHECKER)"
[[ -n $chromium_bin ]] || fail "chromium is not installed"
for tool in Xvfb xdotool node import zenity pdftotext; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
if [[ ! -d $root/tests/page/node_modules/playwright-core ]]; then
  (cd "$root/tests/page" && npm install --no-audit --no-fund >/dev/null)
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$artifacts" "$work/bin" "$work/tmp" "$work/home"

# A screen of our own.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# A sample client: the game executable, data.ini, a real GRF archive and one more file.
# Its manifest is built by the checker itself; then a listed file is removed, so the
# scan has a problem to report.
client=$work/client
mkdir -p "$client/System"
printf 'MZ sample game' >"$client/Velmar.exe"
printf '[Data]\r\n0=data.grf\r\n' >"$client/data.ini"
sample_grf=$root/tests/fixtures/grf/200-small.grf
[[ -f $sample_grf ]] && cp "$sample_grf" "$client/data.grf"
printf 'item info' >"$client/System/itemInfo.lua"
"$checker" -make-manifest -no-pause -o "$client/velmar-manifest.json.gz" "$client" >"$work/manifest.log" 2>&1 ||
  { cat "$work/manifest.log"; fail "building the sample manifest failed"; }
rm "$client/System/itemInfo.lua"

# Test-only stand-ins on the search path: the browser, slow to start, with a loopback
# DevTools port for the driver, and a PowerShell that waits while the driver holds the
# scan on its Windows-information phase.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/bin/chromium" <<EOF
#!/bin/sh
sleep ${VELMAR_E2E_SLOW_START:-20}
exec "$chromium_bin" --remote-debugging-port=$port --remote-debugging-address=127.0.0.1 "\$@"
EOF
printf '#!/bin/sh\nwhile [ -e "%s" ]; do sleep 0.1; done\nsleep 0.2\n' "$work/hold" >"$work/bin/powershell.exe"
chmod +x "$work/bin/chromium" "$work/bin/powershell.exe"
mkdir -p "$work/foreign"

wait_for_exit() {  # pid seconds
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
  fail "the checker did not end within $2 s"
}

echo "e2e: the window (screen $DISPLAY, driver port $port)"
(cd "$client" && PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home" exec "$checker") \
  </dev/null >"$work/window.log" 2>&1 &
checker_pid=$!
node "$here/e2e-driver.mjs" "$port" "$client" "$artifacts" "$work/hold" "$work/foreign" ||
  { kill "$checker_pid" 2>/dev/null; fail "the driver failed"; }
status=0
wait_for_exit "$checker_pid" 30 || status=$?
[[ $status == 0 ]] || fail "the window's program ended with status $status"
ls "$client"/Velmar-Report-*.txt >/dev/null || fail "no report file in the client folder"
[[ ! -s $work/window.log ]] || { cat "$work/window.log"; fail "the window mode wrote to the console"; }

# Waits for a top-level window with this title and saves a screenshot of the screen.
screenshot_window() {  # title file
  local win=
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || fail "no window titled $1 appeared"
  sleep 1
  import -window root "$artifacts/$2"
  # No window manager here: the keys that follow need the focus set by hand.
  xdotool windowfocus "$win" 2>/dev/null || true
}

check_text_run() {  # log
  grep -q '^Velmar Client Checker v1.1.0' "$1" || { cat "$1"; fail "the text version did not start"; }
  grep -q 'Press Enter to close' "$1" || { cat "$1"; fail "the text version did not finish"; }
}

echo "e2e: no browser on Linux, the question through zenity, answered No"
mkdir -p "$work/nobrowser"
ln -s "$(command -v zenity)" "$work/nobrowser/zenity"
(cd "$client" && PATH="$work/nobrowser" TMPDIR="$work/tmp" HOME="$work/home" exec "$checker") \
  </dev/null >"$work/fallback.log" 2>&1 &
checker_pid=$!
screenshot_window "Velmar Client Checker" fallback-linux.png
xdotool key Tab space  # the focus starts on Yes
status=0
wait_for_exit "$checker_pid" 120 || status=$?
[[ $status == 0 ]] || fail "the text version ended with status $status"
check_text_run "$work/fallback.log"

echo "e2e: a browser that fails, the question names it, answered No"
mkdir -p "$work/failing"
printf '#!/bin/sh\nexit 1\n' >"$work/failing/chromium"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\nexec "%s" "$@"\n' "$work/question.txt" "$(command -v zenity)" \
  >"$work/failing/zenity"
chmod +x "$work/failing/chromium" "$work/failing/zenity"
(cd "$client" && PATH="$work/failing:$PATH" TMPDIR="$work/tmp" HOME="$work/home" exec "$checker") \
  </dev/null >"$work/failed.log" 2>&1 &
checker_pid=$!
screenshot_window "Velmar Client Checker" fallback-failed-linux.png
xdotool key Tab space
status=0
wait_for_exit "$checker_pid" 120 || status=$?
[[ $status == 0 ]] || fail "the text version ended with status $status"
check_text_run "$work/failed.log"
question() { cat "$work/question.txt"; fail "$1"; }
grep -qF -- "--text=The checker's window could not be opened in Chromium ($work/failing/chromium):" \
  "$work/question.txt" || question "the question does not name the browser"
grep -qx "Yes: try again." "$work/question.txt" || question "the question offers no second try"
! grep -q "WebView2" "$work/question.txt" || question "the question offers the WebView2 Runtime"

if [[ -f $checker_exe ]] && command -v wine >/dev/null; then
  echo "e2e: the Windows build under Wine, the message box, answered No"
  export WINEPREFIX=$wineprefix WINEDEBUG=-all
  [[ -d $WINEPREFIX ]] || wineboot -i >/dev/null 2>&1
  # Standard input is a pipe, which the program keeps (a /dev/null would count as a
  # device, and the pause would wait on a console of its own).
  true | (cd "$client" && exec wine "$checker_exe") >"$work/wine.log" 2>/dev/null &
  checker_pid=$!
  screenshot_window "Velmar Client Checker" fallback-wine.png
  xdotool key n  # the box's "No" button
  status=0
  wait_for_exit "$checker_pid" 180 || status=$?
  wineserver -k 2>/dev/null || true
  [[ $status == 0 ]] || fail "the Windows text version ended with status $status"
  check_text_run "$work/wine.log"
else
  echo "e2e: no Windows build at $checker_exe; the Wine part is skipped"
fi
echo "e2e: passed; screenshots in $artifacts"
