#!/usr/bin/env bash
# The release command: builds the Windows and the Linux program in Release mode in fresh
# build folders (presets release-windows and release-linux) and writes dist/:
#   Velmar-Checker.exe, velmar-checker, BUILD.txt (version, commit, settings), SHA256SUMS.
# The same commit, settings and toolchain give the same bytes in any folder.
#
# Settings, all from the environment:
#   VELMAR_MANIFEST_URL          the manifest address built in (default: CMakeLists.txt's)
#   VELMAR_SIGN_PFX              a PKCS#12 file with the code-signing certificate and key;
#                                without it the Windows program stays unsigned
#   VELMAR_SIGN_PASSWORD         its password (read here, handed to osslsigncode through a pipe)
#   VELMAR_SIGN_TIMESTAMP_URL    an RFC 3161 timestamp server, e.g. http://timestamp.digicert.com
set -euo pipefail
cd "$(dirname "$0")/.."

# The password stays in this shell: no compiler or tool started below inherits it.
sign_password=${VELMAR_SIGN_PASSWORD-}
unset VELMAR_SIGN_PASSWORD
sign_pfx=${VELMAR_SIGN_PFX-}

bash scripts/setup.sh windows

commit=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=normal) ]]; then
  commit+="-modified"
  echo "release: WARNING: the tree has uncommitted changes; this release is not exactly $commit"
fi
# Compilers and linkers that read it take the commit's time instead of the clock's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
version=$(sed -nE 's/^project\(VelmarChecker VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release: no version in CMakeLists.txt's project() line" >&2; exit 1; }

url_setting=()
[[ -v VELMAR_MANIFEST_URL ]] && url_setting=("-DVELMAR_MANIFEST_URL=$VELMAR_MANIFEST_URL")
for os in windows linux; do
  rm -rf "build/release-$os"
  cmake --preset "release-$os" "${url_setting[@]}" >/dev/null
  cmake --build --preset "release-$os" -j2 --target velmar_checker
done
manifest_url=$(sed -n 's/^VELMAR_MANIFEST_URL:STRING=//p' build/release-linux/CMakeCache.txt)
case $manifest_url in
  "") echo "release: no manifest address built in: the programs never download a manifest" ;;
  *.example/*) echo "release: WARNING: the manifest address is the placeholder $manifest_url" ;;
esac

# Written aside and renamed at the end: a failed signing never leaves a dist/ behind that
# looks finished.
out=build/release-dist
rm -rf dist "$out"
mkdir "$out"
cp build/release-linux/velmar-checker "$out/"

if [[ -n $sign_pfx ]]; then
  timestamp=()
  [[ -n ${VELMAR_SIGN_TIMESTAMP_URL-} ]] && timestamp=(-ts "$VELMAR_SIGN_TIMESTAMP_URL")
  # printf is a shell builtin: the password reaches osslsigncode through a pipe, never
  # through a command line, a file or the log.
  osslsigncode sign -pkcs12 "$sign_pfx" -readpass <(printf '%s' "$sign_password") -h sha256 \
    -n "Velmar Client Checker" "${timestamp[@]}" \
    -in build/release-windows/Velmar-Checker.exe -out "$out/Velmar-Checker.exe" >/dev/null
  echo "release: Velmar-Checker.exe signed with $(basename "$sign_pfx")${timestamp:+, timestamped by $VELMAR_SIGN_TIMESTAMP_URL}"
else
  cp build/release-windows/Velmar-Checker.exe "$out/"
  echo "release: Velmar-Checker.exe is NOT signed (no certificate: set VELMAR_SIGN_PFX and VELMAR_SIGN_PASSWORD)"
fi

# The toolchain that the same bytes need again, as Debian's package versions.
packages() { dpkg-query -W -f='  ${Package} ${Version}\n' "$@"; }
cat >"$out/BUILD.txt" <<EOF
Velmar Client Checker $version
Source commit: $commit ($(git log -1 --format=%cI))
Manifest address: ${manifest_url:-(none: the download is switched off)}
Build: CMake presets release-windows and release-linux (Release, stripped, tests off),
  SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH
Windows toolchain (Velmar-Checker.exe is linked statically):
$(packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev)
  libdeflate $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING\s*"\(.*\)"/\1/p' build-deps/libdeflate/libdeflate.h) (Debian's source package)
Linux toolchain and libraries:
$(packages g++-12 binutils libcurl4-openssl-dev libssl-dev zlib1g-dev libdeflate-dev rapidjson-dev)
EOF
(cd "$out" && sha256sum Velmar-Checker.exe velmar-checker BUILD.txt >SHA256SUMS)
mv "$out" dist
echo
echo "release: dist/ written:"
(cd dist && ls -l --time-style=+ Velmar-Checker.exe velmar-checker BUILD.txt SHA256SUMS)
