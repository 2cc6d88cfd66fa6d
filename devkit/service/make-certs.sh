#!/bin/sh
# Writes ca.pem (a test CA), server.pem and server.key (signed by it, valid for localhost and
# 127.0.0.1-127.0.0.20) into the folder given as the only argument.
set -eu
out="$1"
cd "$out"
ext="$out/server.ext"
{
  echo "basicConstraints=CA:FALSE"
  echo "keyUsage=digitalSignature,keyEncipherment"
  echo "extendedKeyUsage=serverAuth"
  printf "subjectAltName=DNS:localhost"
  i=1
  while [ "$i" -le 20 ]; do printf ",IP:127.0.0.%s" "$i"; i=$((i + 1)); done
  echo
} > "$ext"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Kelvo devkit test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile "$ext" -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
