#!/bin/sh
# Makes the small PKI of the TLS record fuzz target in the directory given
# as the only argument: an RSA CA ("ca.pem") and an RSA leaf for
# "localhost" ("leaf.pem", key "leaf.key") whose key usage allows both RSA
# key exchange and signatures, so that the cheapest handshakes can be used.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/O=Zz Fuzz/CN=Zz Fuzz CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj "/O=Zz Fuzz/CN=localhost" \
  2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost" > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 3650 \
  -sha256 -extfile leaf.ext 2>/dev/null
rm -f leaf.csr leaf.ext ca.srl
