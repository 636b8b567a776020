#!/usr/bin/env bash
# Makes the release keys of a development or test build, once: two Ed25519 key pairs in DIR
# (release-1 and release-2, the second standing for the key the maker rotates to), private keys
# release-N.pem, public keys release-N.pub.pem. Prints the public keys as the value of the CMake
# option SUITE_UPDATE_KEYS. Keys that exist are kept, so a build does not change under them.
# Real releases are signed with the maker's own key, kept away from every build machine.
#   tools/release-keys.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
value=
for n in 1 2; do
    if [ ! -s "$dir/release-$n.pub.pem" ]; then
        openssl genpkey -algorithm ed25519 -out "$dir/release-$n.pem"
        openssl pkey -in "$dir/release-$n.pem" -pubout -out "$dir/release-$n.pub.pem"
    fi
    value=${value:+$value;}$dir/release-$n.pub.pem
done
echo "$value"
