#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each for a while from a corpus seeded
# with the test fixtures and the saved regression inputs. Inputs that crash, leak, run
# out of memory or time out are moved to tests/fuzz-regressions/<target>/, which the
# unit tests replay (FuzzRegressions). Exits non-zero when anything was found.
# usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]   targets: grf manifest
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(grf manifest)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

sample_manifest='{"format":1,"name":"Velmar","client_version":"2024-01","created":"2024-01-02T03:04:05Z","main_exe":"Velmar.exe","ignore":["*.log","savedata/"],"presence_only":["setup.ini"],"files":[{"path":"data.grf","size":1234,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","grf":{"version":512,"entries":[["data\\a.txt",5,3957769958],["data\\몬스터\\b.spr",10,-1],["hex:41ff",1,0],["x\u003cy",2,7]]}},{"path":"Velmar.exe","size":3,"sha256":"abc"}]}'

seed() {
  local target=$1 corpus=$2
  case $target in
    grf) cp ../shared/fixtures/grf/*.grf "$corpus"/ ;;
    manifest)
      printf '%s\n' "$sample_manifest" > "$corpus/sample.json"
      printf '%s\n' "$sample_manifest" | gzip -9 > "$corpus/sample.json.gz"
      printf '{"format":2}' > "$corpus/format2.json" ;;
  esac
}

# The archive target goes through a scratch file for every input; in memory that costs
# no disk flushes.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  artifacts=build/fuzz/artifacts/$target
  regressions=tests/fuzz-regressions/$target
  mkdir -p "$corpus" "$artifacts" "$regressions"
  seed "$target" "$corpus"
  find "$regressions" -type f ! -name '*.md' -exec cp {} "$corpus"/ \;
  echo "fuzzing $target for $seconds s"
  if ! "build/fuzz/${target}_fuzz" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
      -print_final_stats=1 "$corpus"; then
    status=1
  fi
  for found in "$artifacts"/{crash,leak,oom,timeout}-*; do
    [[ -e $found ]] || continue
    mv "$found" "$regressions/"
    echo "new regression input: $regressions/$(basename "$found")"
    status=1
  done
done
exit $status
