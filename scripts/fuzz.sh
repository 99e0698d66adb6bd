#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs each for a while from a corpus seeded
# with the test fixtures and the saved regression inputs. Inputs that crash, leak, run
# out of memory or time out are moved to tests/fuzz-regressions/<target>/, which the
# unit tests replay (FuzzRegressions). Exits non-zero when anything was found.
# usage: scripts/fuzz.sh [seconds per target, default $FUZZ_SECONDS or 30] [target ...]
#   targets (default all): grf manifest dataini patterns crashlog options
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-30}}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(grf manifest dataini patterns crashlog options)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

sample_manifest='{"format":1,"name":"Velmar","client_version":"2024-01","created":"2024-01-02T03:04:05Z","main_exe":"Velmar.exe","ignore":["*.log","savedata/"],"presence_only":["setup.ini"],"files":[{"path":"data.grf","size":1234,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","grf":{"version":512,"entries":[["data\\a.txt",5,3957769958],["data\\몬스터\\b.spr",10,-1],["hex:41ff",1,0],["x\u003cy",2,7]]}},{"path":"Velmar.exe","size":3,"sha256":"abc"}]}'

seed() {
  local target=$1 corpus=$2
  case $target in
    grf) cp tests/fixtures/grf/*.grf "$corpus"/ ;;
    manifest)
      printf '%s\n' "$sample_manifest" > "$corpus/sample.json"
      printf '%s\n' "$sample_manifest" | gzip -9 > "$corpus/sample.json.gz"
      printf '{"format":2}' > "$corpus/format2.json" ;;
    dataini)  # the bytes of DATA.INI, checked in a folder with data.grf, RData.GRF, empty.grf
      printf '[Data]\r\n0=data.grf\r\n1=rdata.grf\r\n' > "$corpus/normal.ini"
      printf '\xEF\xBB\xBF[Data]\n0=data.grf\n' > "$corpus/bom.ini"
      printf '; Velmar\n[Options]\nx=1\n[DATA]\n 0 = Data.grf \n1=patch\\new.grf\n2=empty.grf\n3=\n#4=sub/x.grf\n;5=y.grf\n[Other]\n9=z.grf' \
        > "$corpus/mixed.ini" ;;
    patterns)  # patterns, an empty line, paths
      printf '*.log\nsavedata/**\n\\patcher\\cache\\**\n ?\na+b.txt\n\nchat.log\na/b/CHAT.LOG\nchat.log.bak\nsavedata/x\nother/savedata/x\npatcher/cache/a/b\nx\na/c\na+b.txt\naab.txt\n' \
        > "$corpus/basic.txt"
      printf '몬스터/*.spr\nÄrger?.txt\n*crash*.txt\n**/ß/**\n\n몬스터/a.spr\näRGER1.TXT\nÄrgerÜ.txt\nlogs/CrashReport.txt\nx/ß/y\n\xff/\xc3\n' \
        > "$corpus/non-ascii.txt"
      printf 'savedata/**\nscreenshot/**\n*.dmp\nerrorlog.txt\nvelmar-report-*.txt\nvelmar-manifest.json*\nvelmar-checker*.exe\nthumbs.db\n.velmar-write-test\n\nSaveData/a/b\nsub/ErrorLog.TXT\nVelmar-Report-2024-01-02.txt\nVelmar-Checker.exe\ndata.grf\n' \
        > "$corpus/defaults.txt" ;;
    crashlog)  # the text of a log
      printf 'Velmar client version 2024-01\r\nException: ACCESS VIOLATION (0xC0000005)\r\nEIP = 0x004A1B2C\r\n  0x004A1B2C Velmar.exe+0xA1B2C\r\n0X0012FF80 ntdll.dll\r\nFile not found: data\\sprite\\x.spr\r\nmissing texture\r\nfine line\r\n' \
        > "$corpus/crash.txt"
      printf '[GEPARD] error: cannot open rdata.grf\n\n   \t\nok\n' > "$corpus/gepard.log" ;;
    options)  # the arguments after the program name, each ended by NUL
      printf '%s\0' -text -no-pause 'C:\Games\Velmar' > "$corpus/text.args"
      printf '%s\0' -make-manifest -o out.json.gz -label=1.1 -ignore 'patcher/cache/**' \
        --presence-only=patcher.ini -no-content-crc=true . > "$corpus/manifest.args"
      printf '%s\0' --exe=Game.exe -deep=F -offline -manifest https://example/m.json -- -x dir > "$corpus/mixed.args"
      printf '%s\0' -bogus > "$corpus/bogus.args"
      printf '%s\0' 'D:\클라이언트' > "$corpus/window.args" ;;
  esac
}

# The archive and DATA.INI targets go through a scratch file for every input; in memory
# that costs no disk flushes.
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
  # The archive and manifest readers are bounded: an archive's reader holds a few buffers of
  # at most 16 MiB per worker whatever the sizes an archive claims, and no input of the
  # fuzzer's size may make the manifest reader allocate a block past 64 MiB. Any single
  # allocation past this limit is a finding.
  limits=()
  [[ $target == grf || $target == manifest ]] && limits=(-malloc_limit_mb=64)
  if ! "build/fuzz/${target}_fuzz" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
      -print_final_stats=1 "${limits[@]}" "$corpus"; then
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
