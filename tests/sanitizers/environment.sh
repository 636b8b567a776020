# shellcheck shell=bash
# Sourced where the sanitizer build runs: Qt's platform leaks suppressed, undefined behaviour ends
# the program with its stack. Stacks are taken with the fast unwinder: the slow one made a test of
# many requests run for minutes. The suite is built with frame pointers, so its own frames are
# always there; Qt's libraries are not, so their stacks end after the first frame in Qt, which is
# what the suppressions match.
sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
