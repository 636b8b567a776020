#!/usr/bin/env bash
# CTest's emulator in the Windows build: runs one Qt Test executable under wine. Qt Test writes its
# log to a file, since wine can lose the standard output of a redirected program; the log is shown
# afterwards and the test's exit code is passed on. The program's own output goes to a file too:
# a process it leaves behind (wine's services, a tool it started) must not hold CTest's pipe open.
set -u
exe=$1
shift
log=$(mktemp --suffix=.txt)
out=$(mktemp)
trap 'rm -f "$log" "$out"' EXIT
# Wine on a loaded machine now and then ends a new process in its loader, before any of its code
# ran (STATUS_DLL_INIT_FAILED, 0xC0000142: exit code 66 here); such a run wrote no log and is
# started again, up to twice. A test that ran and failed always wrote its log.
for attempt in 1 2 3; do
    "${WINE:-/usr/lib/wine/wine64}" "$exe" "$@" -o "Z:${log},txt" >"$out" 2>&1 </dev/null
    rc=$?
    if [ "$rc" -ne 66 ] || [ -s "$log" ] || [ "$attempt" -eq 3 ]; then
        break
    fi
    echo "run-under-wine: the loader ended $(basename "$exe") before it ran; started again" >&2
done
cat "$out" "$log"
exit "$rc"
