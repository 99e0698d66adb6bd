#!/usr/bin/env bash
# The benchmarks: each measured piece of the checker beside its reference, on the same
# data, in one run, with a table of ratios against the bars at the end.
#
#   bench/run.sh              (BENCH_DIR, default /tmp/velmar-bench, keeps the inputs)
#
# Builds a Release tree in build/bench (the checker, make_sample and bench/driver.cpp),
# makes the inputs once (a sample client of BENCH_CLIENT_SIZE, default 4G, whose
# data.grf is the ~2 GB archive; a 2 GiB random file; a tree of 100,000 files; a
# manifest of 1,000,000 archive entries), then times with hyperfine and reads peak
# memory with /usr/bin/time. The checker's pieces run once with one worker
# (VELMAR_THREADS=1, today's one-core figures) and once with BENCH_WORKERS workers
# (default 2), each against the same reference. Every input is read from the page cache (warm-up runs
# first); the ratios are of median wall times. Needs hyperfine, openssl, python3. Last, the
# checker on a cold modelled disk (bench/disk_model.sh; BENCH_DISK=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/bench
WORK=${BENCH_DIR:-/tmp/velmar-bench}
CLIENT_SIZE=${BENCH_CLIENT_SIZE:-4G}
RESULTS=$WORK/results
WORKERS=${BENCH_WORKERS:-2}
ONE="env VELMAR_THREADS=1"
PAR="env VELMAR_THREADS=$WORKERS"

for tool in hyperfine openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "needs $tool: apt-get install -y -o DPkg::Lock::Timeout=600 hyperfine openssl python3 time" >&2
    exit 1
  }
done

echo "== build ($BUILD, Release)"
if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target velmar_checker make_sample bench_driver | tail -n 1
CHECKER=$BUILD/velmar-checker
DRIVER=$BUILD/bench_driver

# ---- inputs, made once ----------------------------------------------------------------
mkdir -p "$WORK" "$RESULTS"
CLIENT=$WORK/client-$CLIENT_SIZE
BIG=$WORK/big.bin
TREE=$WORK/tree
MANIFEST=$WORK/manifest-1m.json.gz

if [[ ! -f $CLIENT.complete || ! -f $BIG || ! -f $WORK/tree.complete ]]; then
  # The client, the random file and slack for the tree, the manifests and the checker's output.
  need=$(( $(numfmt --from=iec "$CLIENT_SIZE") + (4 << 30) ))
  avail=$(df -B1 --output=avail "$WORK" | tail -n 1)
  echo "== inputs: need about $(numfmt --to=iec "$need"), $(numfmt --to=iec "$avail") free in $WORK"
  if (( avail < need )); then
    echo "not enough free disk space in $WORK" >&2
    exit 1
  fi
fi
if [[ ! -f $CLIENT.complete ]]; then
  rm -rf "$CLIENT"
  "$BUILD/make_sample" --size "$CLIENT_SIZE" --seed 1 --out "$CLIENT"
  touch "$CLIENT.complete"
fi
if [[ ! -f $BIG ]]; then
  head -c 2G /dev/urandom >"$BIG.partial"
  mv "$BIG.partial" "$BIG"
fi
if [[ ! -f $WORK/tree.complete ]]; then
  rm -rf "$TREE"
  "$DRIVER" make-tree "$TREE"
  touch "$WORK/tree.complete"
fi
if [[ ! -f $MANIFEST ]]; then
  "$DRIVER" make-manifest "$MANIFEST.partial.gz"
  mv "$MANIFEST.partial.gz" "$MANIFEST"
fi
JSON_BYTES=$(gzip -dc "$MANIFEST" | wc -c)

# The client's manifest, made by the checker itself, and a copy in which data.grf's
# digest is wrong, so that a check run compares that archive entry by entry.
CLIENT_MANIFEST=$WORK/client-$CLIENT_SIZE-manifest.json.gz
CHANGED_MANIFEST=$WORK/client-$CLIENT_SIZE-changed.json.gz
if [[ ! -f $CLIENT_MANIFEST ]]; then
  "$CHECKER" -make-manifest -no-pause -o "$CLIENT_MANIFEST.partial.gz" "$CLIENT" >/dev/null
  mv "$CLIENT_MANIFEST.partial.gz" "$CLIENT_MANIFEST"
fi
if [[ ! -f $CHANGED_MANIFEST ]]; then
  python3 - "$CLIENT_MANIFEST" "$CHANGED_MANIFEST" <<'EOF'
import gzip, json, sys
m = json.load(gzip.open(sys.argv[1], "rt", encoding="utf-8"))
[f for f in m["files"] if f["path"].lower() == "data.grf"][0]["sha256"] = "0" * 64
with gzip.open(sys.argv[2], "wt", encoding="utf-8") as out:
    json.dump(m, out, ensure_ascii=False, separators=(",", ":"))
EOF
fi

# What the references read: every file the checker hashes (the built-in ignore list
# leaves out savedata/), and every archive.
FILES=$WORK/client-files.list
find "$CLIENT" -type f ! -path '*/savedata/*' ! -name 'Velmar-Report-*' -print0 | sort -z >"$FILES"
mapfile -d '' GRFS < <(find "$CLIENT" -maxdepth 1 -type f -iname '*.grf' -print0 | sort -z)
DEEP_GRF=$CLIENT/data.grf
cat >"$WORK/ref-make.sh" <<EOF
# The reference of -make-manifest: hash every file, then inflate and CRC every archive.
xargs -0 -a '$FILES' openssl dgst -sha256 >/dev/null
'$DRIVER' loop-libdeflate $(printf "'%s' " "${GRFS[@]}") >/dev/null
EOF
"$DRIVER" grf-info "${GRFS[@]}" >"$RESULTS/grf-info.txt"
clean_reports() { rm -f "$CLIENT"/Velmar-Report-*.txt; }
clean_reports

# ---- timings ----------------------------------------------------------------------------
hf() {  # name, hyperfine options and commands
  local name=$1
  shift
  echo
  echo "== $name"
  hyperfine -N --style basic --output=null --export-json "$RESULTS/$name.json" "$@"
}

hf hash --warmup 1 --runs 5 \
  -n openssl "openssl dgst -sha256 $BIG" \
  -n hashFile "$DRIVER hash $BIG"

hf manifest --warmup 2 --runs 10 \
  -n reference "$DRIVER ref-load $MANIFEST" \
  -n loadManifest "$DRIVER load $MANIFEST"

hf scan --warmup 3 --runs 15 \
  -n find "find $TREE -type f -printf '%s\\n'" \
  -n scanFolder "$DRIVER scan $TREE"

hf deep --warmup 1 --runs 3 \
  -n libdeflate-loop "$DRIVER loop-libdeflate $DEEP_GRF" \
  -n zlib-loop "$DRIVER loop-zlib $DEEP_GRF" \
  -n checkGRFStructure "$ONE $DRIVER deep $DEEP_GRF" \
  -n checkGRFStructure-parallel "$PAR $DRIVER deep $DEEP_GRF"

hf verify --warmup 1 --runs 3 --prepare "rm -f $CLIENT/Velmar-Report-*.txt" \
  -n openssl "xargs -0 -a $FILES openssl dgst -sha256" \
  -n checker "$ONE $CHECKER -text -no-pause -no-system -offline -manifest $CLIENT_MANIFEST $CLIENT" \
  -n checker-parallel "$PAR $CHECKER -text -no-pause -no-system -offline -manifest $CLIENT_MANIFEST $CLIENT"
clean_reports

hf make-manifest --warmup 1 --runs 3 \
  -n reference "bash $WORK/ref-make.sh" \
  -n checker "$ONE $CHECKER -make-manifest -no-pause -o $WORK/made.json.gz $CLIENT" \
  -n checker-parallel "$PAR $CHECKER -make-manifest -no-pause -o $WORK/made.json.gz $CLIENT"

# data.grf compared entry by entry with the client's manifest (compareGRF alone).
hf compare --warmup 1 --runs 3 \
  -n compareGRF "$ONE $DRIVER compare $CLIENT_MANIFEST $DEEP_GRF" \
  -n compareGRF-parallel "$PAR $DRIVER compare $CLIENT_MANIFEST $DEEP_GRF"

# ---- peak memory ------------------------------------------------------------------------
peak() {  # name, command...: the peak resident set size in KiB, to RESULTS/name.rss
  local name=$1
  shift
  /usr/bin/time -f '%M' -o "$RESULTS/$name.rss" "$@" >/dev/null
}
echo
echo "== peak memory"
peak manifest-load "$DRIVER" load "$MANIFEST"
peak manifest-ref "$DRIVER" ref-load "$MANIFEST"
# The deep check of data.grf, and the same program hashing a tiny file (its libraries).
peak deep $ONE "$DRIVER" deep "$DEEP_GRF"
peak deep-parallel $PAR "$DRIVER" deep "$DEEP_GRF"
peak deep-base "$DRIVER" hash "$CLIENT/DATA.INI"
# A check run that compares data.grf entry by entry (its digest in the manifest is
# wrong), and the same run with the matching manifest (the manifest, the scan, the
# libraries: everything but the comparison).
peak compare $ONE "$CHECKER" -text -no-pause -no-system -offline -manifest "$CHANGED_MANIFEST" "$CLIENT"
clean_reports
peak compare-base "$CHECKER" -text -no-pause -no-system -offline -manifest "$CLIENT_MANIFEST" "$CLIENT"
clean_reports

# ---- the table ----------------------------------------------------------------------------
echo
python3 - "$RESULTS" "$JSON_BYTES" "$DEEP_GRF" "$WORKERS" <<'EOF'
import json, os, sys

results, json_bytes, deep_grf, workers = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])

def load(name):
    return json.load(open(os.path.join(results, name + ".json")))["results"]

def med(name):  # median wall time
    return {r["command"]: r["median"] for r in load(name)}

def cpu(name):  # mean user + system time
    return {r["command"]: r["user"] + r["system"] for r in load(name)}

def rss(name):  # bytes
    return int(open(os.path.join(results, name + ".rss")).read().split()[-1]) * 1024

info = {}
for line in open(os.path.join(results, "grf-info.txt")):
    path, *fields = line.split()
    info[path] = {k: int(v) for k, v in (f.split("=") for f in fields)}

MiB = 1 << 20
rows = []  # what, ratio, bar, pass, CPU ratio, context

def row(what, value, op, bar, context, cpu_ratio=None, fmt="{:.2f}x"):
    ok = value >= bar if op == ">=" else value <= bar
    rows.append((what, fmt.format(value), op + " " + fmt.format(bar), "pass" if ok else "FAIL",
                 "" if cpu_ratio is None else fmt.format(cpu_ratio), context))

t = med("hash")
size = os.path.getsize(os.path.join(os.path.dirname(results), "big.bin"))
c = cpu("hash")
row("hashFile throughput / openssl dgst -sha256", t["openssl"] / t["hashFile"], ">=", 0.9,
    "2 GiB: %.2f s vs %.2f s (%.0f MB/s)" % (t["hashFile"], t["openssl"], size / t["hashFile"] / 1e6),
    c["openssl"] / c["hashFile"])

t = med("manifest")
c = cpu("manifest")
row("manifest load time / gunzip+RapidJSON SAX", t["loadManifest"] / t["reference"], "<=", 1.25,
    "1M entries: %.3f s vs %.3f s" % (t["loadManifest"], t["reference"]), c["loadManifest"] / c["reference"])
row("manifest load peak RSS / decompressed JSON", rss("manifest-load") / json_bytes, "<=", 2.0,
    "%.0f MiB vs %.0f MiB JSON (reference %.0f MiB)" % (rss("manifest-load") / MiB, json_bytes / MiB,
                                                      rss("manifest-ref") / MiB))

t = med("scan")
c = cpu("scan")
row("scan time / find -type f -printf", t["scanFolder"] / t["find"], "<=", 1.5,
    "100,000 files: %.3f s vs %.3f s" % (t["scanFolder"], t["find"]), c["scanFolder"] / c["find"])

t, c = med("deep"), cpu("deep")
d = info[deep_grf]
row("deep check throughput / libdeflate loop", t["libdeflate-loop"] / t["checkGRFStructure"], ">=", 0.9,
    "%.2f GB stored, %.2f GB inflated: %.2f s vs %.2f s" % (os.path.getsize(deep_grf) / 1e9,
                                                           d["inflated_total"] / 1e9,
                                                           t["checkGRFStructure"], t["libdeflate-loop"]),
    c["libdeflate-loop"] / c["checkGRFStructure"])
row("deep check throughput / zlib loop", t["zlib-loop"] / t["checkGRFStructure"], ">=", 1.7,
    "zlib loop %.2f s" % t["zlib-loop"], c["zlib-loop"] / c["checkGRFStructure"])
row("deep check, %d workers / libdeflate loop" % workers, t["libdeflate-loop"] / t["checkGRFStructure-parallel"],
    ">=", 1.75, "%.2f s vs %.2f s" % (t["checkGRFStructure-parallel"], t["libdeflate-loop"]),
    c["libdeflate-loop"] / c["checkGRFStructure-parallel"])

t = med("verify")
c = cpu("verify")
row("check run with manifest / openssl over all files", t["checker"] / t["openssl"], "<=", 1.1,
    "%.2f s vs %.2f s" % (t["checker"], t["openssl"]), c["checker"] / c["openssl"])
row("check run, %d workers / openssl over all files" % workers, t["checker-parallel"] / t["openssl"], "<=", 0.45,
    "%.2f s vs %.2f s" % (t["checker-parallel"], t["openssl"]), c["checker-parallel"] / c["openssl"])

t = med("make-manifest")
c = cpu("make-manifest")
row("-make-manifest / (openssl + libdeflate loop)", t["checker"] / t["reference"], "<=", 1.1,
    "%.2f s vs %.2f s" % (t["checker"], t["reference"]), c["checker"] / c["reference"])
row("-make-manifest, %d workers / (openssl + libdeflate loop)" % workers, t["checker-parallel"] / t["reference"],
    "<=", 0.55, "%.2f s vs %.2f s" % (t["checker-parallel"], t["reference"]),
    c["checker-parallel"] / c["reference"])

t = med("compare")
row("compareGRF throughput, %d workers / one worker" % workers, t["compareGRF"] / t["compareGRF-parallel"], ">=",
    1.75, "data.grf entry by entry: %.2f s vs %.2f s" % (t["compareGRF-parallel"], t["compareGRF"]))

# Memory: what a deep check and a comparison add to the program around them (its
# libraries; for the comparison also the manifest and the scan) may be a few tens of MB
# beyond the largest stored entry and the archive's table (packed and inflated). A few
# tens of MB is read here as 40 MiB.
SLACK = 40 * MiB
b = d["largest_stored"] + d["table_packed"] + d["table_inflated"]
for name, label in [("deep", "deep check of data.grf"), ("compare", "check run comparing data.grf")]:
    added = rss(name) - rss(name + "-base")
    rows.append(("peak RSS added, " + label, "%.0f MiB" % (added / MiB), "<= %.0f MiB" % ((b + SLACK) / MiB),
                 "pass" if added <= b + SLACK else "FAIL", "",
                 "peak %.0f MiB, without it %.0f MiB; stored entry + table %.0f MiB" %
                 (rss(name) / MiB, rss(name + "-base") / MiB, b / MiB)))
# With several workers each holds what one worker holds: the bar is as many times the one above.
added = rss("deep-parallel") - rss("deep-base")
bar = workers * (b + SLACK)
rows.append(("peak RSS added, deep check, %d workers" % workers, "%.0f MiB" % (added / MiB), "<= %.0f MiB" % (bar / MiB),
             "pass" if added <= bar else "FAIL", "", "peak %.0f MiB (one worker %.0f MiB)" %
             (rss("deep-parallel") / MiB, rss("deep") / MiB)))

head = ("measure", "ratio", "bar", "", "CPU", "context")
w = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
for r in [head] + rows:
    print("%-*s  %*s  %-*s  %-*s  %*s  %s" % (w[0], r[0], w[1], r[1], w[2], r[2], w[3], r[3], w[4], r[4], r[5]))
print("\nratio: of median wall times (of throughput where the bar is >=); CPU: the same ratio of")
print("user + system time, which other load on the machine disturbs less.")
failed = sum(r[3] == "FAIL" for r in rows)
print("\n%d of %d bars met" % (len(rows) - failed, len(rows)))
EOF

# ---- a cold disk ----------------------------------------------------------------------------
# The same client read through the disk model as a hard disk and as an SSD (bench/disk_model.sh).
if [[ ${BENCH_DISK:-1} != 0 ]]; then
  echo
  bash bench/disk_model.sh
fi
echo "Inputs are kept in $WORK for the next run; remove it when done."
