#!/usr/bin/env bash
# Builds the suite from scratch and runs every test. Installs the Debian packages it needs when
# they are missing (as root); otherwise it names them and stops. Whatever ends it, it names the
# stage that failed, and stops and removes what it started (the wine server, the wine prefix).
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

# shellcheck source=tools/packages.sh
. tools/packages.sh
ensure_packages "${build_packages[@]}" "${roundtrip_packages[@]}" "${sanitizer_packages[@]}" "${manifest_test_packages[@]}" "${proxy_test_packages[@]}" \
    g++-mingw-w64-x86-64 wine64 \
    xz-utils icoutils shellcheck osslsigncode

current_stage="start"
failed_stages=()
stage() {
    current_stage=$1
    echo "== $1"
}
# The wine server and prefix of the Windows tests, while they exist.
wine_root=
stop_wine() {
    [ -n "$wine_root" ] || return 0
    "$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
    rm -rf "$wine_root"
    wine_root=
}
on_exit() {
    local rc=$?
    trap - EXIT INT TERM
    stop_wine
    if [ "$rc" -ne 0 ] && [ ${#failed_stages[@]} -eq 0 ]; then
        failed_stages=("$current_stage")
    fi
    if [ ${#failed_stages[@]} -eq 0 ]; then
        echo "== every stage passed"
    else
        printf '== FAILED: %s\n' "${failed_stages[@]}"
        [ "$rc" -eq 0 ] && rc=1
    fi
    exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage "Shell scripts: shellcheck"
# Every script of the tree: the .sh files and the files that start with a shell's #! line.
scripts=()
while IFS= read -r -d '' file; do
    case $file in
        *.sh) scripts+=("$file") ;;
        *) head -n 1 "$file" 2>/dev/null | grep -qE '^#!.*[/ ](ba)?sh$' && scripts+=("$file") ;;
    esac
done < <(git ls-files -z --cached --others --exclude-standard)
shellcheck -x "${scripts[@]}"
echo "   ${#scripts[@]} scripts clean"

stage "Windows sources: syntax check with mingw-w64"
# The Windows backend compiles only for Windows; checking it here against the Linux Qt headers
# keeps it from rotting between Windows builds.
cxx_win=x86_64-w64-mingw32-g++-posix
qt_flags=$(pkg-config --cflags Qt5Widgets Qt5Network Qt5Xml)
mapfile -t win_sources < <(find src -name '*_win.cpp' | sort)
for source in "${win_sources[@]}"; do
    echo "   $source"
    # shellcheck disable=SC2086
    "$cxx_win" -std=c++17 -fsyntax-only -Wno-attributes -DQT_MESSAGELOGCONTEXT -DQT_NO_CAST_FROM_BYTEARRAY \
        $qt_flags -Isrc/base -Isrc/platform -Isrc/common "$source"
done

stage "Linux build"
# Release keys of this machine's own: the round trips sign their releases with them, and every
# build trusts them. Real releases are signed with the maker's key, which no build machine holds.
release_keys=$(tools/release-keys.sh build/keys)
rm -rf build/linux
# Each build says whether its updater takes signed releases only (all of these do).
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_UPDATE_KEYS="$release_keys" | { grep -F "Updater:" || true; }
cmake --build build/linux

stage "Linux tests"
(cd build/linux && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

stage "The demo on a broken build shows the compiler's error"
tests/scripts/demo-reports-build-errors.sh

stage "Linux build and tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
rm -rf build/sanitize
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DSUITE_SANITIZE=ON \
    -DSUITE_UPDATE_KEYS="$release_keys" | { grep -F "Updater:" || true; }
cmake --build build/sanitize
(
    # shellcheck source=tests/sanitizers/environment.sh
    . tests/sanitizers/environment.sh
    cd build/sanitize
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
)
# The programs of the round trip write what the sanitizers find to their logs, not to CTest.
if grep -l -E 'ERROR: (Address|Leak)Sanitizer|runtime error' build/sanitize/tests/roundtrip/*.log; then
    echo "the round trip's programs met the sanitizers (the logs above)"
    exit 1
fi

stage "Fuzz targets: a short run each, the same inputs every time"
# Runs per target: about half a minute each on a two-core machine.
for run in peresources:20000 iconfile:20000 manifest:100000 extraction:5000 branding:30000 inifile:30000 survey:50000 binarypatch:30000; do
    target=${run%%:*}
    mkdir -p build/fuzz
    if ! SANITIZE_BUILD=$top/build/sanitize tests/fuzz/run.sh "$target" --runs "${run#*:}" > "build/fuzz/$target.log" 2>&1; then
        tail -n 60 "build/fuzz/$target.log"
        echo "fuzz target $target failed; the input is in build/fuzz/artifacts/$target/"
        exit 1
    fi
    echo "   $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -n 1)"
done

stage "Windows build"
# The static Qt + QuaZip kit for mingw-w64 lies in the shared folder beside the checkout.
kit_archive=${WIN64_KIT:-$top/../shared/win64/qt5-mingw-static.tar.xz}
if [ ! -f "$kit_archive" ]; then
    echo "The Windows kit is missing: $kit_archive (set WIN64_KIT to its path)"
    exit 1
fi
rm -rf build/win64 build/qt5-mingw
mkdir -p build
tar -C build -xJf "$kit_archive"
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_UPDATE_KEYS="$release_keys" \
    -DCMAKE_TOOLCHAIN_FILE="$top/build/qt5-mingw/mingw-w64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$top/tests/run-under-wine.sh" | { grep -F "Updater:" || true; }
cmake --build build/win64

stage "Windows tests under wine"
# A throw-away prefix: the tests write the prefix's registry. Wine does not hand QT_* variables
# to Windows programs, so the tests use the real windows platform plugin under Xvfb.
wine_root=$(mktemp -d)
export WINEPREFIX=$wine_root/prefix WINEDEBUG=-all WINE=/usr/lib/wine/wine64
# No Mono or Gecko prompts, no menu entries of the host for the shortcuts the tests make, and the
# working tasklist stand-in instead of wine's stub.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;tasklist.exe=n"
# One wine server for the whole run, started apart from every test's output (processes it starts
# would otherwise inherit a test's pipes and keep CTest waiting).
mkdir -p "$WINEPREFIX"
"$(dirname "$WINE")/wineserver" -p </dev/null >/dev/null 2>&1
"$WINE" wineboot --init </dev/null >/dev/null 2>&1
# Wine lets the user's shell folders (the desktop among them) lead to the machine's home folder;
# the tests make and remove shortcuts there. Folders of the prefix's own instead.
for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
    if [ -L "$folder" ]; then
        rm -f "$folder"
        mkdir -p "$folder"
    fi
done
cp build/win64/tests/wine/tasklist.exe "$WINEPREFIX/drive_c/windows/system32/tasklist.exe"
# One test at a time: they share the prefix's registry, desktop and programs menu. A failure here
# does not stop the round trip below; both are named at the end.
if ! (cd build/win64 && xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --output-on-failure --timeout 900); then
    failed_stages+=("$current_stage")
fi
stop_wine

stage "Windows round trip under wine"
# The Windows programs end to end in a prefix of their own: install, update, uninstall, then a
# partner build, against nginx and the service stand-in of the Linux build.
# -noreset: the display stays between one program's end and the next one's start.
if ! xvfb-run -a -s "-screen 0 1024x768x24 -noreset" tools/roundtrip-wine.sh build/linux build/win64 build/win64/roundtrip; then
    failed_stages+=("$current_stage")
fi
