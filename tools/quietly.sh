# shellcheck shell=bash
# Sourced by the project's scripts: runs a step quietly, and shows all it said when it fails.
#   quietly LOG COMMAND...   COMMAND's output goes to the file LOG (kept); when COMMAND fails, LOG
#                            is printed in full, with the failure's exit code, and quietly fails.
quietly() {
    local log=$1 status=0
    shift
    mkdir -p "$(dirname "$log")"
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$log"
        echo "failed with exit code $status: $* (the output above is kept in $log)" >&2
    fi
    return "$status"
}
