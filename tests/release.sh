#!/usr/bin/env bash
# The release command end to end. Two clones of this tree, at folders of different names
# and lengths, each make a release: the first unsigned, the second signed with a
# certificate of a throw-away authority made here. Checks that
# - both releases hold the same bytes (the signed program once its signature is removed),
#   and each SHA256SUMS matches its files;
# - the signature verifies against that authority, and one changed byte breaks it;
# - the signed and the unsigned program give the same report under Wine;
# - BUILD.txt, the banners and the Windows version record give the same version;
# - the certificate's password appears in no output and no file.
# Needs build/linux/make_sample (scripts/test.sh builds it first; built here otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/release-test
wine=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wineprefix} WINEDEBUG=-all WINELOADER=$wine

fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# This script's own output is kept too, for the search for the password at the end.
exec > >(tee "$work/test.log") 2>&1

# A clone at this tree's commit with its uncommitted and untracked files laid over it, so
# that what is tested is the tree as it stands; libdeflate's sources come along, as a fresh
# clone would fetch them through scripts/setup.sh.
copy_tree() {
  local dest=$1
  git clone -q --shared --no-checkout "$root" "$dest"
  git -C "$dest" checkout -q --detach "$(git rev-parse HEAD)"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$dest"
  cp -r build-deps "$dest/"
}

# A certificate authority and a code-signing certificate it issued, valid for two days; the
# key and certificate go into a PKCS#12 file under the password, handed over through a pipe.
make_certificate() {
  local dir=$1 password=$2
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmar Release Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Velmar Release Test Signer" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$dir/signer.ext"
  openssl x509 -req -days 2 -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$dir/ca.pem" \
    -out "$dir/signer.pfx" -passout fd:3 3< <(printf '%s' "$password")
  rm "$dir/signer.key" "$dir/ca.key"
}

password="velmar-test-$RANDOM$RANDOM-password"
make_certificate "$work/certificate" "$password"
url=https://release-test.invalid/checker/velmar-manifest.json.gz
unsigned=$work/one
signed=$work/second-folder
copy_tree "$unsigned"
copy_tree "$signed"

release() {
  local name=$1 dir=$2 start=$SECONDS
  shift 2
  if ! (cd "$dir" && env "$@" VELMAR_MANIFEST_URL=$url bash scripts/release.sh) >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log" >&2
    fail "the $name release"
  fi
  echo "$name release made in $dir ($((SECONDS - start)) s)"
}
release unsigned "$unsigned" -u VELMAR_SIGN_PFX -u VELMAR_SIGN_PASSWORD
release signed "$signed" VELMAR_SIGN_PFX="$work/certificate/signer.pfx" VELMAR_SIGN_PASSWORD="$password"
grep -q "Velmar-Checker.exe is NOT signed" "$work/unsigned.log" || fail "no line says the unsigned release is unsigned"
grep -q "Velmar-Checker.exe signed with signer.pfx" "$work/signed.log" || fail "no line says the release is signed"

a=$unsigned/dist b=$signed/dist
for d in "$a" "$b"; do
  (cd "$d" && sha256sum --quiet -c SHA256SUMS) || fail "$d does not match its SHA256SUMS"
  [[ $(cd "$d" && LC_ALL=C ls | tr '\n' ' ') == "BUILD.txt SHA256SUMS Velmar-Checker.exe velmar-checker " ]] ||
    fail "$d holds $(ls "$d")"
done

# The same bytes from both folders; signing adds the signature and nothing else.
cmp "$a/velmar-checker" "$b/velmar-checker" || fail "the two releases' Linux programs differ"
cmp "$a/BUILD.txt" "$b/BUILD.txt" || fail "the two releases' BUILD.txt differ"
osslsigncode remove-signature -in "$b/Velmar-Checker.exe" -out "$work/signature-removed.exe" >/dev/null
cmp "$a/Velmar-Checker.exe" "$work/signature-removed.exe" ||
  fail "the signed Windows program, its signature removed, differs from the unsigned one"
cmp -s "$a/Velmar-Checker.exe" "$b/Velmar-Checker.exe" && fail "the signed program is the unsigned one"
grep -qF "Manifest address: $url" "$a/BUILD.txt" || fail "BUILD.txt does not name the manifest address"
grep -qaF "$url" "$a/velmar-checker" || fail "the manifest address is not built into the Linux program"
echo "both releases hold the same bytes; the signature is all that signing adds"

# The signature holds against the authority; a changed byte (in the code, the middle of the
# file) breaks it; the unsigned program has none.
ca=$work/certificate/ca.pem
osslsigncode verify -CAfile "$ca" -in "$b/Velmar-Checker.exe" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "the signed program does not verify"; }
cp "$b/Velmar-Checker.exe" "$work/tampered.exe"
offset=$(($(stat -c %s "$work/tampered.exe") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/tampered.exe")
printf "\\x$(printf %02x $((byte ^ 1)))" | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
osslsigncode verify -CAfile "$ca" -in "$work/tampered.exe" >"$work/verify-tampered.log" 2>&1 &&
  fail "a program with one byte changed still verifies"
osslsigncode verify -CAfile "$ca" -in "$a/Velmar-Checker.exe" >"$work/verify-unsigned.log" 2>&1 &&
  fail "the unsigned program verifies"
echo "the signature verifies against the test authority; one changed byte breaks it"

# The same text-mode report from the signed and the unsigned program under Wine.
[[ -x build/linux/make_sample ]] ||
  { cmake --preset linux >/dev/null && cmake --build --preset linux -j2 --target make_sample; }
build/linux/make_sample --size 2M --seed 3 --out "$work/sample" >/dev/null
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
fi
# The console output and the saved report, run in the same folder, without the times (the
# report's Generated line and the time in its name).
report_of() {
  local exe=$1 name=$2 folder=$work/client out
  rm -rf "$folder"
  cp -r "$work/sample" "$folder"
  out=$("$wine" "$exe" -text -offline -no-system -no-pause "$(winepath -w "$folder" 2>/dev/null)" </dev/null 2>&1)
  {
    printf '%s\n' "$out"
    cat "$folder"/Velmar-Report-*.txt
  } | tr -d '\r' | grep -vE '^Generated:' |
    sed -E 's/Velmar-Report-[0-9]{8}-[0-9]{6}/Velmar-Report-TIME/' >"$work/$name.report"
}
report_of "$a/Velmar-Checker.exe" unsigned
report_of "$b/Velmar-Checker.exe" signed
[[ -s $work/unsigned.report ]] || fail "the unsigned program wrote no report"
diff "$work/unsigned.report" "$work/signed.report" >&2 || fail "the signed program's report differs"
echo "the signed and the unsigned program give the same report under Wine"

# One version everywhere: BUILD.txt, both banners, the version record's strings and numbers.
version=$(sed -n '1s/^Velmar Client Checker //p' "$a/BUILD.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "BUILD.txt names no version: $(head -n1 "$a/BUILD.txt")"
banner() { grep -o 'Velmar Client Checker v[0-9.]*' | head -n1 | sed 's/.* v//'; }
"$a/velmar-checker" -text -offline -no-system -no-pause "$work/sample" >"$work/linux.out" 2>&1
linux_banner=$(banner <"$work/linux.out")
windows_banner=$(banner <"$work/signed.report")
record=$(x86_64-w64-mingw32-windres -i "$b/Velmar-Checker.exe" -O rc)
numbers=$(sed -nE 's/^ *(FILEVERSION|PRODUCTVERSION) ([0-9, ]+)$/\2/p' <<<"$record" | tr -d ' ' | sort -u)
strings=$(sed -nE 's/.*VALUE "(FileVersion|ProductVersion)", "([^"]*)".*/\2/p' <<<"$record" | sort -u)
echo "version: BUILD.txt $version, banners $linux_banner (Linux) and $windows_banner (Windows)," \
  "version record $strings ($numbers)"
[[ $linux_banner == "$version" && $windows_banner == "$version" ]] || fail "a banner differs from BUILD.txt"
[[ $strings == "$version" ]] || fail "the version record's version strings differ from BUILD.txt"
[[ $numbers == "${version//./,},0" ]] || fail "the version record's version numbers differ from BUILD.txt"

# Nothing printed or written holds the password (the certificate folder holds none either).
if grep -rlaF --exclude-dir=.git "$password" "$work"; then
  fail "the password appears in the files above"
fi
echo "the password appears in no output and no file"
