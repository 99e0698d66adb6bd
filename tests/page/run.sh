#!/usr/bin/env bash
# Runs the browser tests of the window's page in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v chromium >/dev/null; then
  echo "page tests: chromium is not installed (apt-get install chromium fonts-nanum)" >&2
  exit 1
fi
if [[ ! -d node_modules/playwright-core ]]; then
  npm install --no-audit --no-fund
fi
node --test --test-reporter=spec page.test.mjs
