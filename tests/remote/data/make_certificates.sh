#!/usr/bin/env bash
# Makes the certificates of the network client's tests (run in this folder).
# The authorities' keys are thrown away: nothing can be signed by them later.
set -euo pipefail
days=7300
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
authority() { # name subject
  key "$1"
  openssl req -x509 -new -key "$1.key" -days $days -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out "$1.pem"
}
leaf() { # name host issuer [ca]
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  if [ "${4:-}" = ca ]; then
    printf "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n" >"$1.ext"
  else
    printf "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n" "$2" >"$1.ext"
  fi
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days $days -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
  rm "$1.csr" "$1.ext"
}

authority ca "Halvern Test CA"
authority rogue_ca "Halvern Rogue CA"
leaf localhost localhost ca
leaf other_host other.example ca
leaf rogue_leaf localhost rogue_ca
leaf intermediate "Halvern Test Intermediate" ca ca
leaf via_intermediate localhost intermediate
key self_signed
openssl req -x509 -new -key self_signed.key -days $days -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost" -addext "extendedKeyUsage=serverAuth" -out self_signed.pem

# An expired certificate: only `openssl ca` sets dates in the past.
key expired
openssl req -new -key expired.key -subj "/CN=localhost" -out expired.csr
work=$(mktemp -d)
: >"$work/index.txt"
echo 01 >"$work/serial"
cat >"$work/ca.cnf" <<CNF
[ ca ]
default_ca = test
[ test ]
database = $work/index.txt
serial = $work/serial
new_certs_dir = $work
default_md = sha256
policy = names
unique_subject = no
x509_extensions = leaf
[ names ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
CNF
openssl ca -batch -notext -config "$work/ca.cnf" -cert ca.pem -keyfile ca.key -in expired.csr \
  -startdate 20200101000000Z -enddate 20210101000000Z -out expired.pem 2>/dev/null
rm -rf "$work" expired.csr

cat localhost.pem ca.pem >localhost_chain.pem
cat other_host.pem ca.pem >other_host_chain.pem
cat via_intermediate.pem intermediate.pem >via_intermediate_chain.pem
rm -f ca.key rogue_ca.key intermediate.key ./*.srl
