#!/usr/bin/env bash
# The checker on a cold modelled disk: the sample client mirrored through tools/diskmodel
# as a hard disk and as a SATA SSD, a fresh mount (cold page cache) for every run, beside
# the floor of `cat` reading the same files one after another. Before any figure, `cat`
# and `dd` must reach the model's rate within 10%. Needs root and /dev/fuse.
#
#   bench/disk_model.sh       (bench/run.sh runs it last unless BENCH_DISK=0)
#
# BENCH_DIR and BENCH_CLIENT_SIZE as in bench/run.sh; BENCH_BUILD, a folder holding
# velmar-checker, make_sample and diskmodel as they are (default: build/bench, built Release); BENCH_DISK_WORKERS (default
# "1 2 4 8"); BENCH_DISK_KINDS (default "hdd ssd"); BENCH_DISK_RUNS (runs of each figure,
# the median counts; default 1); BENCH_DISK_FORCE=1 goes on when the validation fails
# (its FAILED lines stay in the output). The model: hard disk 160 MB/s, 12 ms for a read
# that does not continue the previous one, one request at a time; SATA SSD 550 MB/s,
# 0.1 ms a request, 32 in flight; read-ahead 1 MiB. Each row's "jumps" are the reads the
# model's log shows not continuing the read before.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BENCH_BUILD:-$ROOT/build/bench}
WORK=${BENCH_DIR:-/tmp/velmar-bench}
CLIENT_SIZE=${BENCH_CLIENT_SIZE:-4G}
WORKER_COUNTS=${BENCH_DISK_WORKERS:-1 2 4 8}
KINDS=${BENCH_DISK_KINDS:-hdd ssd}
RUNS=${BENCH_DISK_RUNS:-1}
RESULTS=$WORK/results/disk
MNT=$WORK/mnt
declare -A MODEL=([hdd]="--disk=hdd --rate=160 --seek-ms=12" [ssd]="--disk=ssd --rate=550 --request-ms=0.1 --queue=32")
declare -A RATE=([hdd]=160 [ssd]=550)

if [[ ! -e /dev/fuse || $(id -u) != 0 ]]; then
  echo "disk model: needs /dev/fuse and root; skipped" >&2
  exit 0
fi
if [[ -z ${BENCH_BUILD:-} ]]; then
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_TESTS=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j2 --target velmar_checker make_sample diskmodel | tail -n 1
fi
CHECKER=$BUILD/velmar-checker
DISKMODEL=$BUILD/diskmodel
CLIENT=$WORK/client-$CLIENT_SIZE
MANIFEST=$WORK/client-$CLIENT_SIZE-manifest.json.gz
mkdir -p "$RESULTS" "$MNT"
if [[ ! -f $CLIENT.complete ]]; then
  need=$(( $(numfmt --from=iec "$CLIENT_SIZE") + (1 << 30) ))
  avail=$(df -B1 --output=avail "$WORK" | tail -n 1)
  if (( avail < need )); then
    echo "not enough free disk space in $WORK for a $CLIENT_SIZE client" >&2
    exit 1
  fi
  rm -rf "$CLIENT"
  "$BUILD/make_sample" --size "$CLIENT_SIZE" --seed 1 --out "$CLIENT"
  touch "$CLIENT.complete"
fi
if [[ ! -f $MANIFEST ]]; then
  "$CHECKER" -make-manifest -no-pause -o "$MANIFEST.partial.gz" "$CLIENT" >/dev/null
  mv "$MANIFEST.partial.gz" "$MANIFEST"
fi
rm -f "$CLIENT"/Velmar-Report-*.txt

# What the floors read, relative to the client: every file the checker hashes (the
# built-in ignore list leaves out savedata/), and the archives the deep check unpacks.
(cd "$CLIENT" && find . -type f ! -path './savedata/*' ! -name 'Velmar-Report-*' -print0 | sort -z) >"$RESULTS/all.list"
(cd "$CLIENT" && find . -maxdepth 1 -type f -iname '*.grf' -print0 | sort -z) >"$RESULTS/grf.list"
LARGEST=$(cd "$CLIENT" && find . -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
# The mirror reads the real files from the page cache, so that only the model sets the pace.
xargs -0 -a "$RESULTS/all.list" -I{} cat "$CLIENT/{}" >/dev/null

mounted() { mountpoint -q "$MNT"; }
unmount() {
  if mounted; then umount "$MNT"; fi
  for _ in $(seq 100); do mounted || return 0; sleep 0.05; done
  echo "cannot unmount $MNT" >&2
  exit 1
}
trap unmount EXIT

# One cold run: kind, name, command (with MNT for the client)... Appends "name seconds
# reads seeks bytes" to RESULTS/kind.tsv.
cold() {
  local kind=$1 name=$2
  shift 2
  local log=$RESULTS/$kind-$name.log
  unmount
  # shellcheck disable=SC2086
  "$DISKMODEL" ${MODEL[$kind]} --read-ahead-kb=1024 --log="$log" "$CLIENT" "$MNT"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  unmount
  awk -v name="$name" -v t="$(echo "$end - $start" | bc)" \
    '{ reads++; seeks += $5; bytes += $4 } END { printf "%s\t%s\t%d\t%d\t%d\n", name, t, reads, seeks, bytes }' \
    "$log" >>"$RESULTS/$kind.tsv"
}

# cat and dd of the largest file within 10% of the model's time for its bytes and jumps.
validate() {
  python3 - "$RESULTS/$1.tsv" "$CLIENT/$LARGEST" "$1" <<'EOF'
import os, sys
rate, seek = {"hdd": (160e6, 0.012), "ssd": (550e6, 0.0)}[sys.argv[3]]
size = os.path.getsize(sys.argv[2])
ok = True
for line in open(sys.argv[1]):
    name, t, reads, jumps, _ = line.split("\t")
    modelled = size / rate + int(jumps) * seek
    good = float(t) <= modelled * 1.1
    ok &= good
    print("  %s: %.2f s for %.0f MB, the model %.2f s: %.0f%% of its rate, %s" %
          (name, float(t), size / 1e6, modelled, 100 * modelled / float(t), "ok" if good else "FAILED"))
sys.exit(0 if ok else 1)
EOF
}

catAll() { (cd "$MNT" && xargs -0 -a "$RESULTS/all.list" cat >/dev/null); }
catGrf() { (cd "$MNT" && xargs -0 -a "$RESULTS/grf.list" cat >/dev/null); }
ddLargest() { dd if="$MNT/$LARGEST" of=/dev/null bs=4M status=none; }
catLargest() { cat "$MNT/$LARGEST" >/dev/null; }

for kind in $KINDS; do
  : >"$RESULTS/$kind.tsv"
  echo "== disk model $kind: validation (cat and dd of $LARGEST)"
  cold "$kind" validate-cat catLargest
  cold "$kind" validate-dd ddLargest
  validate "$kind" || [[ ${BENCH_DISK_FORCE:-0} == 1 ]] || exit 1
  for ((run = 0; run < RUNS; run++)); do
    echo "== disk model $kind: floors and the checker, run $((run + 1)) of $RUNS"
    cold "$kind" floor-all catAll
    cold "$kind" floor-grf catGrf
    for w in $WORKER_COUNTS; do
      env="env VELMAR_THREADS=$w VELMAR_DISK=$kind"
      cold "$kind" "check-$w" $env "$CHECKER" -text -no-pause -no-system -offline -manifest "$MANIFEST" "$MNT"
      cold "$kind" "deep-$w" $env "$CHECKER" -text -no-pause -no-system -offline "$MNT"
      cold "$kind" "make-$w" $env "$CHECKER" -make-manifest -no-pause -o "$WORK/disk-made.json.gz" "$MNT"
    done
  done
  rm -f /tmp/Velmar-Report-*.txt "$WORK/disk-made.json.gz"
done

python3 - "$RESULTS" "$KINDS" "$WORKER_COUNTS" <<'EOF'
import os, statistics, sys
results, kinds, counts = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
model = {"hdd": "hard disk 160 MB/s, 12 ms a jump, one request at a time",
         "ssd": "SATA SSD 550 MB/s, 0.1 ms a request, 32 in flight"}
for kind in kinds:
    rows = {}
    for line in open(os.path.join(results, kind + ".tsv")):
        name, t, reads, seeks, nbytes = line.split("\t")
        rows.setdefault(name, []).append((float(t), int(reads), int(seeks), int(nbytes)))
    print("\n%s (%s), read-ahead 1 MiB, cold mount per run" % (kind, model[kind]))
    for v in ("validate-cat", "validate-dd"):
        t, _, jumps, nbytes = rows[v][0]
        print("  %s: %.0f MB in %.2f s, %d jumps" % (v, nbytes / 1e6, t, jumps))
    def med(name):
        return statistics.median(r[0] for r in rows[name])
    def seeks(name):
        return statistics.median(r[2] for r in rows[name])
    floors = {"check": "floor-all", "deep": "floor-grf", "make": "floor-all"}
    labels = {"check": "check with a matching manifest", "deep": "deep check (no manifest)", "make": "-make-manifest"}
    head = "| run | floor (cat) | " + " | ".join("%s worker%s" % (c, "" if c == "1" else "s") for c in counts) + " |"
    print(head)
    print("|" + "---|" * (2 + len(counts)))
    for run in ("check", "deep", "make"):
        f = floors[run]
        cells = ["%.2fx (%.1f s, %d jumps)" % (med("%s-%s" % (run, c)) / med(f), med("%s-%s" % (run, c)),
                                               seeks("%s-%s" % (run, c))) for c in counts]
        print("| %s | %.2f s, %d jumps | %s |" % (labels[run], med(f), seeks(f), " | ".join(cells)))
EOF
