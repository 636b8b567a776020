# shellcheck shell=bash
# Sourced where the sanitizer build runs: full stacks for allocations (the leak suppressions match
# frames deep in them), Qt's platform leaks suppressed, undefined behaviour ends the program with
# its stack.
sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
