#!/usr/bin/env bash
# Signs Windows programs of a release with the maker's Authenticode certificate (osslsigncode):
# install.exe, uninstall.exe, update.exe and, when given, the client.
#   tools/sign-programs.sh CERTIFICATE.p12 FILE.exe...
# The PKCS#12 file's password comes from outside and is never written anywhere: SIGN_PASSWORD in
# the environment, or asked on the terminal. It reaches osslsigncode through a pipe, not its
# command line (which every user of the machine can read). SIGN_TIMESTAMP=URL adds a time stamp
# from that authority (a signature then outlives its certificate); SIGN_CA=FILE.pem verifies
# against that authority instead of the system's (a test certificate).
# Each file is signed into a copy, the copy verified, and only then put in the file's place: a
# failure leaves every file as it was and ends with exit code 1.
#
# A partner's client is branded before it is signed: the installer and the updater write the
# partner's icon into the client, and a client that already carries exactly those icons is left
# byte for byte as it is, so its signature holds. Brand with brand-client (tools/publisher) first.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 CERTIFICATE.p12 FILE.exe..." >&2
    exit 2
fi
certificate=$1
shift
[ -r "$certificate" ] || { echo "cannot read $certificate" >&2; exit 1; }
if [ -z "${SIGN_PASSWORD+set}" ]; then
    read -r -s -p "password of $certificate: " SIGN_PASSWORD
    echo
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

verify() { # FILE
    if [ -n "${SIGN_CA:-}" ]; then
        osslsigncode verify -in "$1" -CAfile "$SIGN_CA"
    else
        osslsigncode verify -in "$1"
    fi
}

for file in "$@"; do
    signed=$work/$(basename "$file")
    timestamp=()
    [ -n "${SIGN_TIMESTAMP:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP")
    if ! osslsigncode sign -pkcs12 "$certificate" -readpass <(printf '%s' "$SIGN_PASSWORD") -h sha256 \
        -n "Tesmar" "${timestamp[@]}" -in "$file" -out "$signed" > "$work/sign.log" 2>&1; then
        cat "$work/sign.log" >&2
        echo "not signed: $file" >&2
        exit 1
    fi
    if ! verify "$signed" > "$work/verify.log" 2>&1; then
        cat "$work/verify.log" >&2
        echo "the signature of $file does not verify; the file is left as it was" >&2
        exit 1
    fi
    echo "signed: $file"
done
# Only when every file is signed and verified are they put in place.
for file in "$@"; do
    cp "$work/$(basename "$file")" "$file"
done
