#!/usr/bin/env bash
# Runs one fuzz target of the sanitizer build (clang, AddressSanitizer, UndefinedBehaviorSanitizer).
#   tests/fuzz/run.sh TARGET SECONDS    fuzz that long; what it learns stays in build/fuzz/corpus/TARGET
#   tests/fuzz/run.sh TARGET --runs N   a short run that gives the same result every time: a fixed
#                                       seed, N inputs, starting from the seeds in the tree alone
# TARGET: peresources, iconfile, manifest, extraction, branding, inifile, survey, binarypatch. The sanitizer build
# (build/sanitize, or SANITIZE_BUILD) is made when the target is not in it. A crash, a sanitizer
# report or a broken rule ends with exit code 1; the input that did it lies in build/fuzz/artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${SANITIZE_BUILD:-$top/build/sanitize}
if [ $# -lt 2 ]; then
    sed -n '2,9s/^# \{0,1\}//p' "$0"
    exit 2
fi
target=$1
shift
binary=$build/tests/fuzz/fuzz_$target
seeds=("$top/tests/fuzz/seeds/$target")
case $target in
    peresources) seeds=("$top/tests/data/pe") ;;
    iconfile) seeds+=("$top/resources") ;;
    manifest | extraction | branding | inifile | survey | binarypatch) ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
esac

if [ ! -x "$binary" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DSUITE_SANITIZE=ON \
        -DSUITE_ALLOW_UNSIGNED_UPDATES=ON >/dev/null
    cmake --build "$build" --target "fuzz_$target"
fi

# shellcheck source=tests/sanitizers/environment.sh
. "$top/tests/sanitizers/environment.sh"
artifacts=$top/build/fuzz/artifacts/$target
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
# The readers' diagnostics would be most of the work.
export QT_LOGGING_RULES="*.debug=false"
# The targets that parse JSON need full stacks, slow as they are to take, for the suppression of
# Qt's own parser leak (tests/sanitizers/lsan.supp): its frames below the allocation carry no
# frame pointers.
case $target in
    survey | branding) export ASAN_OPTIONS=fast_unwind_on_malloc=0:$ASAN_OPTIONS ;;
esac

# The version manifest comes from a server: it is read on a stack as small as Windows gives a
# thread (1 MB), so that a parser that recursed once per element would overflow here too.
if [ "$target" = manifest ]; then
    ulimit -s 1024
fi

if [ "$1" = --runs ]; then
    mkdir "$work/corpus"
    "$binary" -seed=1 -runs="$2" -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/corpus" "${seeds[@]}"
else
    corpus=$top/build/fuzz/corpus/$target
    mkdir -p "$corpus"
    "$binary" -max_total_time="$1" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
fi
