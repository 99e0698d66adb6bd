#!/bin/bash
# Times the folder scan against `find` on a tree of 100,000 small files, and hashing
# against `openssl dgst -sha256` on a 2 GiB file; both inputs sit in the page cache.
# Usage: bench/scan_hash.sh [BUILD_DIR]   (a configured Release or RelWithDebInfo tree)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
WORK=${BENCH_DIR:-/tmp/velmar-bench}
command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install -y -o DPkg::Lock::Timeout=600 hyperfine" >&2; exit 1; }

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target velmar_core
DRIVER=$BUILD/scan_hash_driver
c++ -std=c++20 -O2 -Isrc bench/scan_hash_driver.cpp "$BUILD/libvelmar_core.a" \
  $(pkg-config --libs libdeflate libcurl openssl zlib) -o "$DRIVER"

# 100 top folders x 10 subfolders x 100 files, named like a client's data.
TREE=$WORK/tree
if [ ! -f "$WORK/tree.complete" ]; then
  rm -rf "$TREE"
  for t in $(seq -w 0 99); do
    for s in $(seq -w 0 9); do
      dir=$TREE/Data$t/Sprite$s
      mkdir -p "$dir"
      for f in $(seq -w 0 99); do printf '%s' "$f" >"$dir/Monster_$f.spr"; done
    done
  done
  touch "$WORK/tree.complete"
fi

BIG=$WORK/big.bin
if [ ! -f "$BIG" ]; then
  head -c 2G /dev/urandom >"$BIG"
fi

# hyperfine's wall-clock times swing with whatever else runs on the machine; the
# User and System figures it prints are the steadier comparison.
hyperfine -N --warmup 3 --runs 15 --output=null \
  "find $TREE -type f -printf '%s\\n'" \
  "$DRIVER scan $TREE"

hyperfine -N --warmup 1 --runs 5 --output=null \
  "openssl dgst -sha256 $BIG" \
  "$DRIVER hash $BIG"

echo "Inputs are kept in $WORK for the next run; remove it when done."
