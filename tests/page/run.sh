#!/usr/bin/env bash
# Runs the browser tests of the window's page in Debian's Chromium, and the PowerShell
# grammar checks of the probe scripts.
set -euo pipefail
cd "$(dirname "$0")"

if [[ ! -d node_modules/playwright-core || ! -d node_modules/axe-core || ! -d node_modules/web-tree-sitter || ! -d node_modules/tree-sitter-powershell ]]; then
  # Only the grammar's WebAssembly build is used, so its native addon is not built.
  npm ci --no-audit --no-fund --ignore-scripts
fi

# The scripts as the checker sends them come from a small program of the native build.
(cd ../.. && cmake --preset linux >/dev/null && cmake --build --preset linux -j2 --target ps_script_text)
# Liftoff only: V8 would otherwise spend tens of seconds optimising the grammar's
# WebAssembly in the background and hold the process open until it is done.
PS_SCRIPT_TEXT=$PWD/../../build/linux/ps_script_text node --liftoff-only --test --test-reporter=spec ps_scripts.test.mjs

# pdftotext reads back the page's printout.
if ! command -v chromium >/dev/null || ! command -v pdftotext >/dev/null; then
  echo "page tests: chromium or pdftotext is not installed (apt-get install chromium fonts-nanum poppler-utils)" >&2
  exit 1
fi
node --test --test-reporter=spec page.test.mjs
