#!/bin/bash
# Screenshots of the installer at 200 %: its start window and the prompt of a missing package,
# reached with the keyboard alone (Return presses "install", the prompt answers Return), in
# docs/screenshots/. On Linux under Xvfb at 192 dpi, in both languages; under wine with the
# display at 192 dpi through the registry's LogPixels, in a prefix of its own.
#
#     tools/screenshots-200.sh LINUX-BUILD [WINDOWS-BUILD]
#
# The round trips click at the forms' coordinates, which a scaled window does not keep: this
# script drives the windows by keyboard only, and runs no servers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=$(cd "$1" && pwd)
win=${2:+$(cd "$2" && pwd)}
shots=$top/docs/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${SCREENSHOTS_DISPLAY:-}" ]; then
    # Again, on a virtual screen of 192 dpi.
    exec env SCREENSHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x1200x24 -dpi 192" "$0" "$@"
fi

branding() { # FILE LANG
    printf '[info]\r\nexe=Tesmar.exe\r\nname=泰斯玛云渲染\r\nnameEN=Tesmar Render\r\nthird=\r\nmark=demo\r\nlang=%s\r\n' "$2" \
        | iconv -f UTF-8 -t GB2312 > "$1"
}
# window TITLE: the newest visible window whose whole title matches TITLE (an extended regular
# expression); waits up to a minute.
window() {
    local id
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window \"$1\"" >&2
    return 1
}
shot() { # WINDOW NAME
    sleep 1
    import -window "$1" "$shots/$2.png"
    echo "   $2.png: $(identify -format '%wx%h' "$shots/$2.png")"
}
# press WINDOW KEY: as typed, to the window that has the focus (no window manager runs).
press() {
    xdotool windowfocus --sync "$1"
    sleep 0.3
    xdotool key "$2"
}
# installer_shots PREFIX COMMAND...: the start window, then Return, the prompt, Return again.
installer_shots() {
    local prefix=$1 w p
    shift
    "$@" </dev/null >"$work/$prefix.log" 2>&1 &
    local pid=$!
    w=$(window '.+ (安装|Setup)')
    shot "$w" "$prefix-install-1-start"
    press "$w" Return
    p=$(window '提示|Prompt')
    shot "$p" "$prefix-install-0-no-package"
    press "$p" Return
    wait "$pid" || true
}

echo "== Linux, 192 dpi"
for lang in zh_cn en_us; do
    sandbox=$work/linux-$lang
    mkdir -p "$sandbox"/{home,tmp,programs,run,download}
    chmod 700 "$sandbox/run"
    cp "$bin/src/install/install" "$sandbox/download/"
    branding "$sandbox/download/TS.ini" "$lang"
    HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/home/.config XDG_DATA_HOME=$sandbox/home/.local/share \
    XDG_CACHE_HOME=$sandbox/home/.cache XDG_RUNTIME_DIR=$sandbox/run TMPDIR=$sandbox/tmp PROGRAMFILES=$sandbox/programs \
        installer_shots "linux-${lang%_*}-200" "$sandbox/download/install"
done

[ -n "$win" ] || exit 0
echo "== wine, LogPixels 192"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINE=${WINE:-/usr/lib/wine/wine64} HOME=$work/home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset QT_QPA_PLATFORM
wineserver=$(dirname "$WINE")/wineserver
mkdir -p "$WINEPREFIX" "$HOME"
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
"$WINE" wineboot --init </dev/null >/dev/null 2>&1
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d 192 /f </dev/null >/dev/null 2>&1
done
# The new dpi holds for programs started after wine's own have stopped.
"$wineserver" -w
download=$WINEPREFIX/drive_c/download
mkdir -p "$download"
cp "$win/src/install/install.exe" "$download/"
branding "$download/TS.ini" zh_cn
installer_shots wine-200 "$WINE" 'C:\download\install.exe'
