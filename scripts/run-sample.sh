#!/usr/bin/env bash
# The README's main command. Builds the checker and the sample-client generator, makes
# a sample client of about 40 MB (fixed seed, so always the same bytes) and the manifest
# of it with the checker itself, damages a copy the way players' clients break (a
# damaged file inside the server's archive and a graphics wrapper next to the game),
# and checks that copy in text mode, then shows the report a player would send.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target velmar_checker make_sample

bin=build/linux
sample=build/sample
manifest=$sample/velmar-manifest.json.gz

echo
if [[ ! -d $sample/clean ]]; then
  # Written aside and renamed, so an interrupted run never leaves half a client behind.
  rm -rf "$sample/clean.partial"
  "$bin/make_sample" --size 40M --seed 1 --out "$sample/clean.partial"
  mv "$sample/clean.partial" "$sample/clean"
else
  echo "Using the sample client in $sample/clean"
fi

echo
"$bin/velmar-checker" -make-manifest -no-pause -o "$manifest" "$sample/clean"

echo
echo "Damaging a copy in $sample/damaged:"
rm -rf "$sample/damaged"
"$bin/make_sample" --from "$sample/clean" --damage corrupt-entry,wrapper-dll --seed 1 --out "$sample/damaged"

echo
"$bin/velmar-checker" -text -no-pause -no-system -manifest "$manifest" "$sample/damaged"

report=$(ls "$sample"/damaged/Velmar-Report-*.txt)
echo
echo "==== The saved report, $report:"
sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$report"
