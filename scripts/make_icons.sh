#!/usr/bin/env bash
# Renders res/icon.svg into the PNG sizes and the .ico that the build embeds.
# The outputs are kept in the repository; run this again after editing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")/../res"

sizes=(256 64 48 32 16)
pngs=()
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" --format png icon.svg --output "icon-$size.png"
  pngs+=("icon-$size.png")
done
python3 ../scripts/make_ico.py velmar.ico "${pngs[@]}"
echo "make_icons: wrote ${pngs[*]} velmar.ico"
