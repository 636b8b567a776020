#!/usr/bin/env bash
# A round trip that cannot go on: an installer that ends without ever showing its window. The
# round trip must end with exit code 1 and still write its summary, naming the step where it gave
# up, and its report.
#   tests/scripts/roundtrip-gives-up.sh BUILD OUT     (needs an X display)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

# A build folder like BUILD, but with an installer that ends at once.
fake=$out/build
rm -rf "$fake"
for program in tools/servicestandin/service-standin tools/publisher/publish tools/sampleclient/sample-client \
               src/uninstall/uninstall src/update/update; do
    mkdir -p "$fake/$(dirname "$program")"
    ln -s "$build/$program" "$fake/$program"
done
mkdir -p "$fake/src/install"
# It carries the blank record a single-file installer is made from (after "exit 0", never read by
# the shell), so that the publishing goes through as with the real one.
{ printf '#!/bin/sh\nexit 0\n'; printf 'HAVREL:BUNDLE:v1'; head -c 144 /dev/zero; } > "$fake/src/install/install"
chmod +x "$fake/src/install/install"

status=0
output=$("$top/tools/roundtrip.sh" "$fake" "$out/roundtrip" 2>&1) || status=$?
printf '   | %s\n' "${output//$'\n'/$'\n'   | }"
failed=0
fail() { echo "FAILED: $1"; failed=1; }
[ "$status" -eq 1 ] || fail "the round trip ended with exit code $status, not 1"
grep -qF '== summary' <<<"$output" || fail "no summary"
grep -qF 'ended early, in step "install from a damaged package"' <<<"$output" || fail "the summary does not name the step"
grep -qF 'the program ended without a window titled .+ (安装|卸载|更新|Setup|Uninstall|Update)' <<<"$output" \
    || fail "no word of what it waited for"
[ -s "$out/roundtrip/report.txt" ] || fail "no report"
# Its servers went with it.
! pgrep -f -- "$out/roundtrip" >/dev/null || fail "something of the round trip is still running"
[ "$failed" -eq 0 ] && echo "ok: the round trip that gave up wrote its summary and report"
exit "$failed"
