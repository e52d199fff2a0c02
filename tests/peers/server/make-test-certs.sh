#!/usr/bin/env bash
# Makes the test CA and the peer's certificates in DIR (all of them on every run):
#   ca.pem                the CA that test builds trust
#   server.pem/.key       localhost and 127.0.0.1, from that CA
#   wrong-host.pem/.key   another host name only, from that CA
#   untrusted.pem/.key    localhost and 127.0.0.1, from a CA nobody trusts
set -euo pipefail
dir=$1
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

new_ca() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=$2" -keyout "$work/$1.key" -out "$work/$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}

new_leaf() {  # name ca alt-names
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=velmar test peer" -keyout "$dir/$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$3" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" -CAcreateserial \
    -days 3650 -extfile "$work/$1.ext" -out "$dir/$1.pem" 2>/dev/null
}

new_ca ca "velmar test CA"
new_ca rogue "velmar rogue CA"
new_leaf server ca "DNS:localhost,IP:127.0.0.1"
new_leaf wrong-host ca "DNS:wrong-host.test"
new_leaf untrusted rogue "DNS:localhost,IP:127.0.0.1"
cp "$work/ca.pem" "$dir/ca.pem"
chmod 600 "$dir"/*.key
