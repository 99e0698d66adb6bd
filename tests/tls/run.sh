#!/usr/bin/env bash
# The manifest download over TLS, against a loopback HTTPS server (tls_server.py) whose
# certificates come from a test authority made here, for each build:
#   linux    the checker given, else build/linux/velmar-checker (libcurl), the
#            authority trusted through CURL_CA_BUNDLE for these runs only;
#   windows  build/windows/Velmar-Checker.exe under Wine (WinHTTP), the authority put in
#            the prefix's current-user root store by trust_root.exe and taken out after.
# Refused: a certificate from another authority, one for another host name, an expired
# one, and a redirect from https to http. Each refusal is the report's reason for having
# no manifest, in the system's own words, and leaves nothing but the report in the client
# folder. With a good certificate the check run uses the downloaded manifest.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: tests/tls/run.sh linux [CHECKER] | windows}
native_checker=$(realpath "${2:-build/linux/velmar-checker}")

work=$(mktemp -d /tmp/velmar-tls.XXXXXX)
server=
trusted=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  [[ -n $trusted ]] && "$WINELOADER" "build/windows/trust_root.exe" remove "$(win "$work/ca.der")" || true
  rm -rf "$work"
}
trap cleanup EXIT

case $build in
  linux)
    checker() { CURL_CA_BUNDLE=$work/ca.pem "$native_checker" "$@"; }
    win() { echo "$1"; } ;;
  windows)
    export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix} WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
    checker() { "$WINELOADER" build/windows/Velmar-Checker.exe "$@" </dev/null; }
    # Wine shows the Linux root as drive Z:.
    win() { echo "Z:${1//\//\\}"; } ;;
  *) echo "unknown build: $build" >&2; exit 2 ;;
esac

# ---- The test authority and its certificates ----
cd "$work"
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
CNF
: >index.txt
echo 01 >serial
authority() { # name: a self-signed authority
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=Velmar $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
# name, signing authority, host name, validity: openssl x509 cannot date a certificate in the past, openssl ca can.
certificate() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" \
    -addext "subjectAltName=DNS:$3" 2>/dev/null
  openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" \
    -startdate "$4" -enddate "$5" -notext >/dev/null 2>&1
}
authority test-ca
authority other-ca
certificate good test-ca localhost 20200101000000Z 20991231000000Z
certificate other-name test-ca other.example 20200101000000Z 20991231000000Z
certificate expired test-ca localhost 20200101000000Z 20200201000000Z
certificate other-authority other-ca localhost 20200101000000Z 20991231000000Z
openssl x509 -in test-ca.pem -outform der -out ca.der
cp test-ca.pem ca.pem
cd - >/dev/null

# ---- A client folder and its manifest ----
client=$work/client
mkdir -p "$client" "$work/www"
printf 'MZ' >"$client/Velmar.exe"
printf '[Data]\r\n0=data.grf\r\n' >"$client/DATA.INI"
checker -make-manifest -no-pause -o "$(win "$work/www/velmar-manifest.json")" "$(win "$client")" >/dev/null
before=$(ls -A "$client")

# ---- The server ----
python3 tests/tls/tls_server.py "$work/www" good="$work/good.pem,$work/good.key" \
  other-name="$work/other-name.pem,$work/other-name.key" expired="$work/expired.pem,$work/expired.key" \
  other-authority="$work/other-authority.pem,$work/other-authority.key" >"$work/ports" &
server=$!
for _ in $(seq 300); do [[ $(wc -l <"$work/ports") -ge 5 ]] && break; sleep 0.1; done
port() { awk -v n="$1" '$1 == n { print $2 }' "$work/ports"; }

if [[ $build == windows ]]; then
  "$WINELOADER" build/windows/trust_root.exe add "$(win "$work/ca.der")"
  trusted=1
fi

failures=0
# The report's header line "Reference:" after a run against url.
reference() {
  rm -f "$client"/Velmar-Report-*.txt
  checker -text -no-pause -no-system -manifest "$1" "$(win "$client")" >"$work/out" 2>&1 || true
  local report
  report=$(ls "$client"/Velmar-Report-*.txt 2>/dev/null | head -n 1)
  [[ -n $report ]] || { echo "no report; output:"; cat "$work/out"; return; }
  grep -a '^Reference:' "$report" | tr -d '\r'
}
expect() { # case name, url, the Reference line as a pattern
  local got
  got=$(reference "$2")
  local after
  after=$(ls -A "$client" | grep -v '^Velmar-Report-.*\.txt$' || true)
  if [[ $got != $3 ]]; then
    echo "FAILED $1: got: $got"; echo "       want: $3"; failures=$((failures + 1))
  elif [[ $after != "$before" ]]; then
    echo "FAILED $1: the client folder holds more than before: $after"; failures=$((failures + 1))
  else
    echo "ok     $1: $got"
  fi
}

refused() { echo "Reference:     none (Get \"$1\": $2) - only basic file checks were possible"; }
url() { echo "https://localhost:$(port "$1")/$2"; }

if [[ $build == linux ]]; then
  other_authority='SSL certificate problem: unable to get local issuer certificate'
  other_name="SSL: no alternative certificate subject name matches target host name 'localhost'"
  expired='SSL certificate problem: certificate has expired'
  to_http='Protocol "http" not supported or disabled in libcurl'  # a redirect it may not follow
else
  # Wine's WinHTTP reports every certificate refusal as a secure channel error and sends
  # no notification of which check failed; Windows adds the check after a colon.
  other_authority='An error occurred in the secure channel support*'
  other_name=$other_authority
  expired=$other_authority
  to_http='The redirection failed: it changed the scheme (HTTPS to HTTP) or there were too many redirects'
fi

expect "another authority" "$(url other-authority velmar-manifest.json)" \
  "$(refused "$(url other-authority velmar-manifest.json)" "$other_authority")"
expect "another host name" "$(url other-name velmar-manifest.json)" \
  "$(refused "$(url other-name velmar-manifest.json)" "$other_name")"
expect "expired" "$(url expired velmar-manifest.json)" \
  "$(refused "$(url expired velmar-manifest.json)" "$expired")"
expect "https to http" "$(url good to-http/velmar-manifest.json)" \
  "$(refused "$(url good to-http/velmar-manifest.json)" "$to_http")"
expect "trusted" "$(url good velmar-manifest.json)" "Reference:     $(url good velmar-manifest.json), created *"

((failures == 0)) && echo "TLS downloads ($build): all passed"
((failures == 0))
