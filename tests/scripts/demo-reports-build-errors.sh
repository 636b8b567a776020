#!/usr/bin/env bash
# The demo on a tree whose build is broken on purpose: it must fail, and the compiler's own error
# must reach its output. Works in a copy of the tree (its files as they are now, build output aside), which
# it removes again whatever ends it.
#   tests/scripts/demo-reports-build-errors.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

(cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")
marker="broken on purpose by the test of the demo"
printf '#error "%s"\n' "$marker" >> "$copy/src/base/logging.cpp"

status=0
output=$("$copy/demo.sh" 2>&1) || status=$?
if [ "$status" -eq 0 ]; then
    echo "$output"
    echo "FAILED: the demo went on over a broken build"
    exit 1
fi
if ! grep -qF "$marker" <<<"$output"; then
    echo "$output"
    echo "FAILED: the compiler's error did not reach the demo's output"
    exit 1
fi
echo "ok: the demo failed (exit code $status) and showed the compiler's error:"
grep -F "$marker" <<<"$output" | head -n 2 | sed 's/^/   /'
