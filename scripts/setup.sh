#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, and fetches
# libdeflate's Debian source package for the Windows cross-build. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

want_native=(cmake ninja-build g++ pkg-config zlib1g-dev libdeflate-dev rapidjson-dev
             libssl-dev libcurl4-openssl-dev googletest libgtest-dev libgmock-dev
             clang libclang-rt-14-dev python3 openssl hyperfine)
want_windows=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 wine osslsigncode)
want_gui=(chromium xvfb xdotool fonts-nanum imagemagick zenity poppler-utils)

case "${1:-all}" in
  native) want=("${want_native[@]}") ;;
  windows) want=("${want_native[@]}" "${want_windows[@]}") ;;
  all) want=("${want_native[@]}" "${want_windows[@]}" "${want_gui[@]}") ;;
  *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
apt_opts=(-o DPkg::Lock::Timeout=600 -y -q)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
fi

# libdeflate for mingw: Debian ships no cross-built library, so the build compiles
# the C sources of Debian's own source package. Fetched once into third_party_src/
# (ignored by git) through a private apt sources folder, leaving the machine's setup alone.
if [[ " ${want[*]} " == *" g++-mingw-w64-x86-64-posix "* ]]; then
  dest=build-deps/libdeflate
  if [[ ! -f $dest/lib/deflate_decompress.c ]]; then
    work=$(mktemp -d)
    mkdir -p "$work/lists/partial" "$work/parts"
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
      [[ -f $f ]] || continue
      case $f in
        *.sources) sed 's/^Types: deb$/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")" ;;
        *) grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' > "$work/parts/$(basename "$f" .list).list" || true ;;
      esac
    done
    o=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/parts" -o "Dir::State::Lists=$work/lists")
    apt-get "${o[@]}" -q update >/dev/null
    (cd "$work" && apt-get "${o[@]}" -q source --download-only libdeflate >/dev/null)
    # apt verifies the .dsc signature chain and the checksums of the tarball it names.
    tarball=$(ls "$work"/libdeflate_*.orig.tar.* | head -n1)
    mkdir -p "$dest"
    tar -xf "$tarball" -C "$dest" --strip-components=1
    rm -rf "$work"
  fi
fi
echo "setup: done"
