#!/usr/bin/env bash
# Remakes the seed corpora of the object readers' fuzz targets with the
# openssl command line: a small authority, its certificates, a revocation
# list, PKCS#7 and PKCS#12 files, keys in each form and OCSP messages.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ssl() { openssl "$@" 2>/dev/null; }

mkdir newcerts
: > index.txt
echo 1000 > serial
echo 01 > crlnumber
cat > ca.cnf <<'CNF'
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/newcerts
certificate = $dir/ca.pem
private_key = $dir/ca.key
serial = $dir/serial
crlnumber = $dir/crlnumber
default_md = sha256
default_days = 3650
default_crl_days = 3650
policy = any_name
unique_subject = no
[ any_name ]
commonName = supplied
[ ocsp_signer ]
extendedKeyUsage = OCSPSigning
CNF

ssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -subj /CN=Seed\ CA -days 3650
for name in user gone ocsp; do
  ssl req -new -newkey rsa:1024 -nodes -keyout $name.key -out $name.csr -subj /CN=$name
done
ssl ca -batch -config ca.cnf -notext -in user.csr -out user.pem
ssl ca -batch -config ca.cnf -notext -in gone.csr -out gone.pem
ssl ca -batch -config ca.cnf -notext -in ocsp.csr -out ocsp.pem -extensions ocsp_signer
ssl ca -batch -config ca.cnf -revoke gone.pem
ssl ca -batch -config ca.cnf -gencrl -out crl.pem

out() {
  mkdir -p "$here/corpus/$1"
  cp "$2" "$here/corpus/$1/$3"
}

ssl x509 -in user.pem -outform DER -out user.der
out certificate user.pem user.pem
out certificate user.der user.der
ssl req -in user.csr -outform DER -out user_csr.der
out request user.csr user.pem
out request user_csr.der user.der
ssl crl -in crl.pem -outform DER -out crl.der
out crl crl.pem crl.pem
out crl crl.der crl.der

ssl crl2pkcs7 -in crl.pem -certfile ca.pem -out chain.p7
echo "seed" > note.txt
ssl smime -sign -in note.txt -signer user.pem -inkey user.key -outform DER -out signed.p7
out pkcs7 chain.p7 chain.pem
out pkcs7 signed.p7 signed.der
# The signer info of the signed message: its last element at depth 4, a
# SEQUENCE inside the signerInfos SET.
read -r offset size < <(ssl asn1parse -inform DER -in signed.p7 |
  sed -n 's/^ *\([0-9]*\):d=4 *hl= *\([0-9]*\) *l= *\([0-9]*\) *cons: SEQUENCE.*/\1 \2 \3/p' |
  tail -n 1 | awk '{ print $1, $2 + $3 }')
tail -c +"$((offset + 1))" signed.p7 | head -c "$size" > signer.der
out pkcs7_signer_info signer.der signer.der
ssl base64 -in signer.der -out signer.b64
out pkcs7_signer_info signer.b64 signer.b64

ssl rsa -in user.key -traditional -out rsa.pem
ssl rsa -in user.key -traditional -outform DER -out rsa.der
ssl dsaparam -noout -genkey -out dsa_any.key 1024
ssl pkey -in dsa_any.key -traditional -out dsa.pem
out private_key rsa.pem rsa.pem
out private_key rsa.der rsa.der
out private_key dsa.pem dsa.pem
ssl rsa -in user.key -pubout -out pub.pem
ssl rsa -in user.key -pubout -outform DER -out pub.der
ssl rsa -in user.key -RSAPublicKey_out -out rsapub.pem
out public_key pub.pem pub.pem
out public_key pub.der pub.der
out public_key rsapub.pem rsapub.pem

ssl pkcs8 -topk8 -in user.key -passout pass:seed -out enc.p8
ssl pkcs8 -topk8 -in user.key -passout pass:seed -outform DER -out enc.der
out encrypted_private_key enc.p8 enc.pem
out encrypted_private_key enc.der enc.der
ssl pkcs8 -topk8 -nocrypt -in user.key -out info.p8
ssl pkcs8 -topk8 -nocrypt -in user.key -outform DER -out info.der
out private_key_info info.p8 info.pem
out private_key_info info.der info.der

ssl pkcs12 -export -in user.pem -inkey user.key -passout pass:seed -out user.p12
out pkcs12 user.p12 user.p12

ssl ocsp -issuer ca.pem -cert user.pem -no_nonce -reqout req.der
ssl ocsp -issuer ca.pem -cert user.pem -signer user.pem -signkey user.key -reqout signed_req.der
out ocsp_request req.der plain.der
out ocsp_request signed_req.der signed.der
responder="ocsp -index index.txt -CA ca.pem -reqin req.der -ndays 3650 -rsigner ocsp.pem -rkey ocsp.key"
ssl $responder -respout resp.der
ssl $responder -resp_no_certs -respout resp_nocerts.der
out ocsp_response resp.der good.der
out ocsp_response resp_nocerts.der nocerts.der
printf '\x30\x03\x0a\x01\x03' > trylater.der
out ocsp_response trylater.der trylater.der
