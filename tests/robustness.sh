#!/usr/bin/env bash
# A check run over a big, messy client folder: tens of thousands of files, non-ASCII
# names (also names that are not UTF-8 at all, as a Windows zip unpacked on Linux
# leaves them), and entries the checker cannot read. The tests run as root, who reads
# everything, so the checker runs as the user nobody, for whom files and folders
# without permissions are unreadable; a path longer than the system allows is
# unreadable for anyone. The run must end within bounded time and memory, and its
# report must name every unreadable entry (one past 1,000 characters by its start).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/linux}
cmake --build "$build" -j2 --target velmar_checker make_sample >/dev/null 2>&1 ||
  cmake --build "$build" -j2 --target velmar_checker make_sample

work=$(mktemp -d /tmp/velmar-robustness.XXXXXX)
# KEEP=1 leaves the folder for a look after the run.
[[ -n ${KEEP:-} ]] || trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
client=$work/client
# A copy that nobody can reach, wherever the build tree lies (a clone in a private folder).
checker=$work/velmar-checker
install -m 755 "$build/velmar-checker" "$checker"

"$build/make_sample" --size 4M --seed 9 --out "$client" >/dev/null

# The messy part, and the list of what nobody cannot read (one relative path a line).
python3 - "$client" "$work/unreadable.txt" <<'PY'
import os, sys

root, listing = sys.argv[1], sys.argv[2]
unreadable = []

def write(rel, size):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes((i * 7) & 0xFF for i in range(size)))

folders = ["스크린샷", "텍스처 팩", "Café", "ÆØÅ", "模組", "emoji 🎮", "plain"]
for n in range(30000):
    folder = f"{folders[n % len(folders)]}/{n // 1000:02d}"
    write(f"{folder}/파일 {n:05d} é.txt", n % 1500)

# Names in EUC-KR bytes, which are not UTF-8.
for n in range(20):
    path = os.path.join(root.encode(), b"euc-kr", "몬스터{}.spr".format(n).encode("euc-kr"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"SP" * n)

for n in range(40):
    rel = f"locked/잠긴 파일 {n:02d}.grf" if n % 2 else f"locked/locked {n:02d}.dll"
    write(rel, 100 + n)
    os.chmod(os.path.join(root, rel), 0)
    unreadable.append(rel)

for n in range(10):
    rel = f"닫힌 폴더 {n}"
    write(f"{rel}/inside.txt", 10)
    os.chmod(os.path.join(root, rel), 0)
    unreadable.append(rel)

# Folders nested until the path is longer than the system allows (PATH_MAX, 4096).
fd = os.open(root, os.O_RDONLY)
rel = ""
while len(os.path.join(root, rel).encode()) < 4096:
    name = "d" * 200
    os.mkdir(name, dir_fd=fd)
    nxt = os.open(name, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = nxt
    rel = os.path.join(rel, name)
os.close(fd)
unreadable.append(rel)

with open(listing, "w", encoding="utf-8") as f:
    f.write("\n".join(unreadable) + "\n")
PY

# The manifest of the whole folder, built by root, who can read the locked entries.
"$checker" -make-manifest -no-pause -o "$work/velmar-manifest.json.gz" "$client" >"$work/make.txt" 2>&1 ||
  { cat "$work/make.txt"; exit 1; }
chmod 777 "$client"  # nobody saves the report into the client folder

check() {
  local name=$1; shift
  local start=$SECONDS
  if ! timeout 600 setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
      prlimit --as=$((1024 << 20)) -- "$checker" -text -no-pause -no-system "$@" "$client" >"$work/$name.txt" 2>&1; then
    echo "robustness: the $name run failed"; cat "$work/$name.txt"; return 1
  fi
  local report
  report=$(sed -n 's/^Full report saved to: //p' "$work/$name.txt")
  [[ -f $report ]] || { echo "robustness: the $name run saved no report"; cat "$work/$name.txt"; return 1; }
  echo "robustness: the $name run took $((SECONDS - start)) s"
  python3 - "$report" "$work/unreadable.txt" "$name" <<'PY'
import sys

report = open(sys.argv[1], encoding="utf-8", errors="replace").read()
expected = [l for l in open(sys.argv[2], encoding="utf-8").read().splitlines() if l]
name = sys.argv[3]
if name == "deep":
    # Without a manifest only archives are opened: unreadable folders and files of
    # other kinds are reported by the scan, locked archives when they are opened.
    expected = [e for e in expected if not e.endswith(".dll")]
# A line shows at most 1,000 characters of one text: a longer name is named by its start
# and the mark of the cut.
def named(e):
    return e in report if len(e) < 900 else e[:900] in report and "...(cut, " in report
missing = [e for e in expected if not named(e)]
for e in missing:
    print(f"robustness: the {name} report does not name the unreadable entry {e[:120]}")
print(f"robustness: the {name} report names {len(expected) - len(missing)} of {len(expected)} unreadable entries")
# The thirty thousand readable files with non-ASCII names are all in order.
wrongly = [l for l in report.splitlines() if " é.txt" in l]
for l in wrongly[:5]:
    print(f"robustness: the {name} report names a file that is in order: {l.strip()[:160]}")
sys.exit(1 if missing or wrongly else 0)
PY
}

status=0
check manifest -manifest "$work/velmar-manifest.json.gz" || status=1
check deep -offline || status=1
exit $status
