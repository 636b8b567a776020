#!/usr/bin/env bash
# The round trip with the Windows programs, under wine: the standard edition installed from its
# signed single-file installer (the same changed by one byte is refused), updated to 5.2.0.0 and
# uninstalled, then a partner build with "TS.ico" installed from a download folder beside its
# "files.zip" and uninstalled. The programs run in a wine prefix of their own in OUT, driven through
# their windows with xdotool; nginx and the service stand-in run on the Linux side on 127.0.0.1.
# After each step it checks what a Windows user would find: the registry, the prefix's folders,
# the shortcuts, the client's icon resources, what the servers received, and at the end the
# clean-up script "ClearQLV.bat", in a fresh folder of its own, run by wine's cmd. Then install, update and uninstall
# unattended (/VERYSILENT /SUPPRESSMSGBOXES /LOG), as a deployment tool runs them, into a root of
# its own (/DIR). Exit code 1 when any check failed.
#   tools/roundtrip-wine.sh LINUX-BUILD WIN64-BUILD OUT     (needs an X display)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/roundtrip-lib.sh
. "$here/roundtrip-lib.sh"
bin=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)

(cd "$out" && rm -rf prefix home publish publish-partner nginx release signed codesign ./*.png ./*.txt ./*.log ./*.out services.jsonl)
mkdir -p "$out/home/Desktop"

# A prefix of its own, its user folders inside OUT.
export HOME=$out/home WINEPREFIX=$out/prefix WINEDEBUG=-all WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;tasklist.exe=n"
unset QT_QPA_PLATFORM
wineserver=$(dirname "$WINE")/wineserver
# Written whatever ends the script (see on_exit).
profile=
write_report() {
    [ -n "${out:-}" ] || return 0
    {
        echo "Windows round trip under wine"
        echo "Client starts:"
        [ -n "$profile" ] && sed 's/^/  /' "$profile/sample-client.log"
        echo "Servers received:"
        sed 's/^/  /' "$out/services.jsonl"
    } > "$out/report.txt" 2>/dev/null
    cat "$out/report.txt"
}
# Wine's server and every program of the prefix, started or left behind by a step.
stop_wine() { "$wineserver" -k 2>/dev/null; return 0; }
start_services "$bin" "$out"
step "wine prefix"
at_exit stop_wine
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
"$WINE" wineboot --init </dev/null >/dev/null 2>&1
c_drive=$WINEPREFIX/drive_c
# The shell folders of the prefix's own, not the machine's home folder that wine links them to.
for folder in "$c_drive"/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
    if [ -L "$folder" ]; then
        rm -f "$folder"
        mkdir -p "$folder"
    fi
done
# Wine 8's tasklist prints nothing; the client check needs one that answers.
cp "$win/tests/wine/tasklist.exe" "$c_drive/windows/system32/tasklist.exe"
profile=$c_drive/users/$(whoami)

# The programs of the release, signed as the release engineer signs them (tools/sign-programs.sh)
# with a code-signing certificate of an authority made here; its password lives in this process.
step "sign the programs"
signed=$out/signed
make_code_signing_certificate "$out/codesign"
mkdir -p "$signed"
cp "$win/src/install/install.exe" "$win/src/uninstall/uninstall.exe" "$win/src/update/update.exe" "$signed/"
cp "$signed/update.exe" "$out/codesign/unsigned-update.exe"
refuses_wrong_password() { ! SIGN_PASSWORD=wrong "$here/sign-programs.sh" "$out/codesign/signer.p12" "$signed/update.exe" >/dev/null 2>&1; }
check "a wrong password signs nothing" refuses_wrong_password
check "and leaves the file as it was" cmp -s "$signed/update.exe" "$out/codesign/unsigned-update.exe"
SIGN_CA=$out/codesign/ca.pem "$here/sign-programs.sh" "$out/codesign/signer.p12" "$signed"/*.exe | sed 's/^/   /'
signature_verifies() { osslsigncode verify -in "$1" -CAfile "$out/codesign/ca.pem" >/dev/null 2>&1; }
installation_signed() { signature_verifies "$1/uninstall.exe" && signature_verifies "$1/update.exe"; } # FOLDER
for program in install uninstall update; do
    check "$program.exe carries a signature that verifies" signature_verifies "$signed/$program.exe"
done

# The single-file installers of both versions, of the installer as built with the standard
# edition's branding, servers and companion, each signed as a whole by the publisher.
bundle_download=$out/bundle-download
rm -rf "$bundle_download"
mkdir -p "$bundle_download"
cp "$win/src/install/install.exe" "$bundle_download/"
write_branding "$bundle_download/TS.ini" 泰斯玛云渲染 "" zh_cn
write_service "$bundle_download"
cp "$win/tools/sampleclient/sample-client.exe" "$bundle_download/Vantoosetup.exe"
export SIGN_CA=$out/codesign/ca.pem
bundle_options=(--bundle "$bundle_download" --winget Havrel.TesmarRender
                --sign-command "$here/sign-programs.sh $out/codesign/signer.p12")
mapfile -t signing_keys < <(release_keys "$win")
publish_versions "$bin" "$out" "$win/tools/sampleclient/sample-client.exe" "$signed/uninstall.exe" "$signed/update.exe"

# A partner's package: its client branded with the partner's icon (brand-client), then signed.
step "a partner's package: the client branded, then signed"
rm -rf "$out/release/partner"
cp -r "$out/release/5.1.3.0" "$out/release/partner"
"$bin/tools/publisher/brand-client" "$here/../resources/TS-KD.ico" "$out/release/partner/Tesmar.exe"
SIGN_CA=$out/codesign/ca.pem "$here/sign-programs.sh" "$out/codesign/signer.p12" "$out/release/partner/Tesmar.exe" | sed 's/^/   /'
"$bin/tools/publisher/publish" --source "$out/release/partner" --version 5.1.3.0 --out "$out/publish-partner" \
    --prefix "$UPDATE_SERVER" >/dev/null

# --- Windows helpers ------------------------------------------------------------------------------
unix_path() { local p=${1//\\//}; echo "$c_drive${p#[Cc]:}"; }
# The clean-up scripts left anywhere in the prefix, and the folders made for them.
no_cleanup_script() { [ -z "$(find "$c_drive" -name ClearQLV.bat 2>/dev/null)" ]; }
cleanup_folder_made() { [ ! -e "$c_drive/ClearQLV.bat" ] && [ -n "$(find "$c_drive" -type d -name 'ClearQLV-*' 2>/dev/null)" ]; }
dirname_win() { echo "${1%\\*}"; } # WINDOWS-PATH: the folder it lies in
reg_value() { # KEY NAME: the data of a registry value, empty when absent
    "$WINE" reg query "$1" /v "$2" 2>/dev/null </dev/null | tr -d '\r' \
        | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
reg_is() { [ "$(reg_value "$1" "$2")" = "$3" ]; }
reg_gone() { ! "$WINE" reg query "$1" </dev/null >/dev/null 2>&1; }
reg_has() { [ -n "$(reg_value "$1" "$2")" ]; } # KEY NAME
reg_lacks() { [ -z "$(reg_value "$1" "$2")" ]; }
# client_starts VERSION DIR: how often the sample client noted a start of that version from DIR
# (the companion's installer, the same program, started with its switches, not counted).
client_starts() { grep -F "started version $1 from ${2//\\//} args" "$profile/sample-client.log" 2>/dev/null | grep -cv -- '/sp-' || true; }
client_started() { [ "$(client_starts "$1" "$2")" -ge 1 ]; }
client_started_once() { [ "$(client_starts "$1" "$2")" = 1 ]; }
win_versioned_folder() { [[ $1 == "C:\\Program Files\\"*"\\TesmarQLV\\$2."* ]]; } # DIR VERSION
has_version_resource() { wrestool -l --type=16 "$1" | grep -q version; }
lnk_points_at() { grep -aqF -- "$2" "$1"; } # a shell link names its target's path in its text
icon_images() { wrestool -l --type=3 "$1" 2>/dev/null | grep -c 'language=1033' || true; }
# largest_image ICO: the bytes of the icon file's largest image, as its directory places them.
largest_image() {
    local count i size offset largest=0 at=0
    count=$(od -An -t u2 -j 4 -N 2 "$1" | tr -d ' ')
    for ((i = 0; i < count; i++)); do
        size=$(od -An -t u4 -j $((6 + 16 * i + 8)) -N 4 "$1" | tr -d ' ')
        offset=$(od -An -t u4 -j $((6 + 16 * i + 12)) -N 4 "$1" | tr -d ' ')
        if [ "$size" -gt "$largest" ]; then largest=$size; at=$offset; fi
    done
    tail -c +$((at + 1)) "$1" | head -c "$largest"
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TesmarQLV'
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
settings_key='HKCU\Software\Havrel\TesmarQLV\Settings'

# lay_out_download NAME THIRD [PUBLISHED]: what a user downloads, in C:\download-NAME, its package
# from PUBLISHED (OUT/publish).
lay_out_download() {
    local folder=$c_drive/download-$1
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$signed/install.exe" "${3:-$out/publish}/packages/5.1.3.0/files.zip" "$folder/"
    write_branding "$folder/TS.ini" 泰斯玛云渲染 "$2" zh_cn
    write_service "$folder"
    # The companion's installer, started when its option is left checked: a sample program that
    # notes its start in the same log.
    cp "$win/tools/sampleclient/sample-client.exe" "$folder/Vantoosetup.exe"
    [ -n "$2" ] && cp "$here/../resources/TS-KD.ico" "$folder/TS.ico"
    return 0
}

# lay_out_bundle NAME: the 5.1.3.0 single-file installer alone in C:\download-NAME, as a browser
# saves it; prints its Windows path.
lay_out_bundle() {
    rm -rf "$c_drive/download-$1"
    mkdir -p "$c_drive/download-$1"
    cp "$out/publish/packages/5.1.3.0/TesmarRenderSetup-5.1.3.0.exe" "$c_drive/download-$1/"
    echo "C:\\download-$1\\TesmarRenderSetup-5.1.3.0.exe"
}

# run_installer NAME SHOT-PREFIX [PROGRAM]: runs the installer of C:\download-NAME (or PROGRAM, a
# Windows path) and clicks through it; sets install_dir (Windows path).
run_installer() {
    "$WINE" "${3:-C:\\download-$1\\install.exe}" </dev/null >"$out/install-$1.log" 2>&1 &
    local pid=$! w
    w=$(window_of "$pid")
    shot "$w" "$2-install-1-start"
    click "$w" 293 293                   # install
    wait_for 180 reg_is "$uninstall_key" DisplayVersion 5.1.3.0
    sleep 2
    shot "$w" "$2-install-2-finished"
    click "$w" 293 293                   # start the client
    wait_for 60 ended $pid || true
    install_dir=$(reg_value "$uninstall_key" installDir)
    echo "   installed into $install_dir"
}

# run_uninstaller DIR SHOT-PREFIX SURVEY: runs the uninstaller of DIR (Windows path), answering the
# survey when there is one.
run_uninstaller() {
    "$WINE" "$1\\uninstall.exe" </dev/null >"$out/uninstall-$2.log" 2>&1 &
    local pid=$! w
    w=$(window_of "$pid")
    sleep 2
    shot "$w" "$2-uninstall-1-confirm"
    click "$w" 208 263                   # uninstall
    if [ "$3" = survey ]; then
        sleep 1
        click "$w" 111 91                # the first reason
        click "$w" 291 91                # the second reason
        shot "$w" "$2-uninstall-2-survey"
        # Once only: the removal runs in the window's own thread, so the window answers only when it
        # is done, and a second click could reach the button before it is gone.
        click "$w" 483 343 1             # uninstall now
    fi
    wait_for 120 reg_gone "$uninstall_key"
    sleep 2
    shot "$w" "$2-uninstall-3-finished"
    click "$w" 288 313                   # finish: the clean-up script starts
    wait_for 60 ended $pid || true
}

step "a damaged package: nothing is installed"
lay_out_download damaged ""
damage_package "$c_drive/download-damaged/files.zip"
"$WINE" "C:\\download-damaged\\install.exe" </dev/null >"$out/install-damaged.log" 2>&1 &
pid=$!
w=$(window_of "$pid")
click "$w" 293 293                       # install
answer_prompt "$pid" damaged-install-prompt
wait_for 60 ended $pid || true
check "no uninstall entry" reg_gone "$uninstall_key"
# (Qt's settings make the key itself when they open it, empty.)
check "no product settings" reg_is "$settings_key" InstallDir ""
check "no autostart value" reg_lacks "$run_key" Tesmar.exe
check "no folder in Program Files" gone "$c_drive/Program Files/Tesmar"
check "no desktop shortcut" gone "$profile/Desktop/泰斯玛云渲染.lnk"
check "no installation report" not_recorded '"kind":"installation report"'
check "nothing was started" [ ! -e "$profile/sample-client.log" ]

step "the single-file installer, signed as a whole"
bundle=$out/publish/packages/5.1.3.0/TesmarRenderSetup-5.1.3.0.exe
check "its signature verifies" signature_verifies "$bundle"
check "the package manager's manifests of 5.1.3.0 are valid" manifests_valid "$out/publish/winget/Havrel.TesmarRender/5.1.3.0"
changed=$(unix_path "$(lay_out_bundle changed)")
# A byte in the middle of the package, which follows the installer's own bytes (8-byte aligned).
installer_end=$(( ($(stat -c %s "$win/src/install/install.exe") + 7) / 8 * 8 ))
printf 'X' | dd of="$changed" bs=1 seek=$((installer_end + $(stat -c %s "$out/publish/packages/5.1.3.0/files.zip") / 2)) \
    conv=notrunc 2>/dev/null
verify_fails() { ! signature_verifies "$1"; }
check "one byte changed: its signature no longer verifies" verify_fails "$changed"
run_unattended changed-bundle 'C:\changed-bundle.log' "$WINE" 'C:\download-changed\TesmarRenderSetup-5.1.3.0.exe'
check "and the installer refuses it: exit code 4" [ "$exit_code" = 4 ]
check "the log says the download is incomplete" logged "$c_drive/changed-bundle.log" "the download is incomplete"
check "nothing is registered" reg_gone "$uninstall_key"
check "no folder in Program Files" gone "$c_drive/Program Files/Tesmar"

step "standard edition: install 5.1.3.0 from the signed single-file installer"
run_installer standard standard "$(lay_out_bundle standard)"
dir=$(unix_path "$install_dir")
product=$(dirname "$dir")
check "the installation folder is C:\\Program Files\\...\\TesmarQLV\\5.1.3.0.*" win_versioned_folder "$install_dir" 5.1.3.0
check "it holds the published 5.1.3.0 files" holds_files "$out/release/5.1.3.0" "$dir"
check "uninstall entry: version" reg_is "$uninstall_key" DisplayVersion 5.1.3.0
check "uninstall entry: uninstaller, quoted" reg_is "$uninstall_key" UninstallString "\"$install_dir\\uninstall.exe\""
check "uninstall entry: the data folder" reg_is "$uninstall_key" DataDir "$(dirname_win "$install_dir")\\UserData"
check "the data folder was made" [ -d "$product/UserData" ]
check "the installed uninstaller and updater are the signed ones, signatures intact" installation_signed "$dir"
check "autostart value, the path quoted" reg_is "$run_key" Tesmar.exe "\"$install_dir\\Tesmar.exe\" RegAutoRun"
check "product settings: InstallDir" reg_is "$settings_key" InstallDir "$install_dir"
check "product settings: info" reg_has "$settings_key" info
check "desktop shortcut to the client" lnk_points_at "$profile/Desktop/泰斯玛云渲染.lnk" "$install_dir\\Tesmar.exe"
check "installation report received" recorded '"kind":"installation report"'
check "the report carries the processor (WMI)" recorded '"cpu":"['
check "the client was started through explorer" wait_for 30 client_started_once 5.1.3.0 "$install_dir"
check "the companion's installer was started, from the installation" grep -qF "from ${install_dir//\\//} args /sp- /silent" "$profile/sample-client.log"
check "nothing was unpacked beside the installer" [ "$(find "$c_drive/download-standard" -mindepth 1 | wc -l)" = 1 ]

step "standard edition: update with a version that is a path"
"$WINE" "$install_dir\\update.exe" '..\..\x' </dev/null >"$out/update-bad-version.log" 2>&1 &
pid=$!
answer_prompt "$pid" standard-update-0-bad-version
wait_for 60 ended $pid || true
check "no folder was made for it" [ "$(find "$c_drive/Program Files/Tesmar" -mindepth 1 -maxdepth 2 -type d | wc -l)" = 3 ]
check "the registry still names the installation" reg_is "$uninstall_key" installDir "$install_dir"
check "the installation is as it was" holds_files "$out/release/5.1.3.0" "$dir"

step "standard edition: update 5.2.0.0"
: > "$out/nginx/access.log"
"$WINE" "$install_dir\\update.exe" 5.2.0.0 </dev/null >"$out/update.log" 2>&1 &
pid=$!
w=$(window_of "$pid")
wait_for 180 reg_is "$uninstall_key" DisplayVersion 5.2.0.0
sleep 2
shot "$w" standard-update-1-finished
click "$w" 293 333                       # finish: start the client from the new folder
wait_for 60 ended $pid || true
new_install_dir=$(reg_value "$uninstall_key" installDir)
new_dir=$(unix_path "$new_install_dir")
echo "   updated into $new_install_dir"
check "the new folder lies beside the old one" [ "$(dirname "$new_dir")" = "$product" ]
check "it holds the published 5.2.0.0 files" holds_files "$out/release/5.2.0.0" "$new_dir"
check "only the 4 changed files were downloaded" [ "$(downloads)" = 4 ]
check "the rebuilt cache came as a patch of the installed one" [ "$(patched scene-cache.bin)" = 1 ]
check "the files came over HTTP/2" [ "$(file_protocols)" = HTTP/2.0 ]
if [ ${#signing_keys[@]} -gt 0 ]; then
    check "the release was signed (with the rotated key) and its signature checked" signature_fetched
fi
check "autostart value points at the new folder" reg_is "$run_key" Tesmar.exe "\"$new_install_dir\\Tesmar.exe\" RegAutoRun"
check "desktop shortcut points at the new client" lnk_points_at "$profile/Desktop/泰斯玛云渲染.lnk" "$new_install_dir\\Tesmar.exe"
check "the client was started from the new folder" wait_for 30 client_started 5.2.0.0 "$new_install_dir"

step "standard edition: uninstall"
run_uninstaller "$new_install_dir" standard survey
wait_for 30 gone "$product" || true
check "ClearQLV.bat removed the product folder, old version included" gone "$product"
# Its last line removes the script itself, a moment after the folder has gone.
wait_for 30 no_cleanup_script || true
check "the clean-up script removed itself" no_cleanup_script
check "it lay in a folder made for it, not at the drive root" cleanup_folder_made
check "the uninstall entry is gone" reg_gone "$uninstall_key"
check "the product settings are gone" reg_gone 'HKCU\Software\Havrel\TesmarQLV'
check "the autostart value is gone" reg_lacks "$run_key" Tesmar.exe
check "the desktop shortcut is gone" gone "$profile/Desktop/泰斯玛云渲染.lnk"
check "the survey answer names the two reasons" recorded '"answer":{"rows":[{"id":101},{"id":102}]}'

step "partner edition with TS.ico: install and uninstall"
lay_out_download partner Vantoo "$out/publish-partner"
run_installer partner partner
dir=$(unix_path "$install_dir")
check "the client branded and signed for the release keeps its signature" signature_verifies "$dir/Tesmar.exe"
wrestool -l "$dir/Tesmar.exe" > "$out/partner-client-resources.txt" 2>&1 || true
check "the client carries icon images 1 to 7" [ "$(icon_images "$dir/Tesmar.exe")" = 7 ]
check "image 7 is the largest image of TS.ico, byte for byte" \
    cmp -s <(wrestool -x --raw --type=3 --name=7 "$dir/Tesmar.exe") <(largest_image "$here/../resources/TS-KD.ico")
check "and its version information still" has_version_resource "$dir/Tesmar.exe"
check "TS.ico lies in the installation" cmp -s "$here/../resources/TS-KD.ico" "$dir/TS.ico"
check "the partner client starts" wait_for 30 client_started 5.1.3.0 "$install_dir"
answers=$(grep -c '"kind":"survey answer"' "$out/services.jsonl" || true)
run_uninstaller "$install_dir" partner none
wait_for 30 gone "$(dirname "$dir")" || true
check "the partner installation is gone" gone "$(dirname "$dir")"
check "a partner build sends no survey answer" [ "$(grep -c '"kind":"survey answer"' "$out/services.jsonl" || true)" = "$answers" ]

# --- unattended, as a deployment tool runs the programs ---------------------------------------
today=$(date +%Y%m%d)
installed_today() { reg_is "$uninstall_key" InstallDate "$today" || reg_is "$uninstall_key" InstallDate "$(date +%Y%m%d)"; }
size_is_of() { reg_is "$uninstall_key" EstimatedSize "$(printf '0x%x' "$(kib_of "$1")")"; } # FOLDER
under_deploy_root() { [[ $install_dir == 'C:\Deploy Root\TesmarQLV\5.1.3.0.'* ]]; }
menu_folders() { find "$c_drive" -type d -path '*Start Menu*' -name 泰斯玛云渲染 | wc -l; }

step "unattended: install 5.1.3.0 from the signed single-file installer into a root of its own (/DIR), no programs-menu folder (/NOICONS)"
reports=$(reports_received)
program=$(lay_out_bundle unattended)
mkdir -p "$c_drive/Deploy Root"
log=$c_drive/unattended-install.log
run_unattended unattended-install 'C:\unattended-install.log' "$WINE" "$program" '/DIR=C:\Deploy Root' /NOICONS
install_dir=$(reg_value "$uninstall_key" installDir)
dir=$(unix_path "$install_dir")
echo "   installed into $install_dir"
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
check "the installation lies under the /DIR root" under_deploy_root
check "it holds the published 5.1.3.0 files" holds_files "$out/release/5.1.3.0" "$dir"
check "uninstall entry: the quiet uninstall string" \
    reg_is "$uninstall_key" QuietUninstallString "\"$install_dir\\uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES"
check "uninstall entry: the size in KiB (DWORD)" size_is_of "$dir"
check "uninstall entry: the date" installed_today
check "uninstall entry: no modify (DWORD 1)" reg_is "$uninstall_key" NoModify 0x1
check "uninstall entry: no repair (DWORD 1)" reg_is "$uninstall_key" NoRepair 0x1
check "autostart value, the path quoted" reg_is "$run_key" Tesmar.exe "\"$install_dir\\Tesmar.exe\" RegAutoRun"
check "no programs-menu folder (/NOICONS)" [ "$(menu_folders)" = 0 ]
check "the client was not started (no /LAUNCH)" [ "$(client_starts 5.1.3.0 "$install_dir")" = 0 ]
check_unattended_install "$log" "$reports"
# The permission changes asked of the system (wine keeps no permissions): the root outside
# Program Files closed to users, the data folder opened to them, nothing else.
deploy_product='C:\Deploy Root\TesmarQLV'
check "the log: the product folder closed to users" logged "$log" "permissions: administrators-only $deploy_product"
check "the log: the data folder opened to users" logged "$log" "permissions: users-modify $deploy_product\UserData"
check "the log: nothing else opened" [ "$(grep -c 'permissions: users-modify' "$log")" = 1 ]
check "uninstall entry: the data folder" reg_is "$uninstall_key" DataDir "$deploy_product\UserData"

step "unattended: update 5.2.0.0 (/LAUNCH)"
log=$c_drive/unattended-update.log
run_unattended unattended-update 'C:\unattended-update.log' "$WINE" "$install_dir\\update.exe" 5.2.0.0 /LAUNCH
new_install_dir=$(reg_value "$uninstall_key" installDir)
new_dir=$(unix_path "$new_install_dir")
echo "   updated into $new_install_dir"
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
check "it holds the published 5.2.0.0 files" holds_files "$out/release/5.2.0.0" "$new_dir"
check "uninstall entry: version" reg_is "$uninstall_key" DisplayVersion 5.2.0.0
check "uninstall entry: the quiet uninstall string of the new folder" \
    reg_is "$uninstall_key" QuietUninstallString "\"$new_install_dir\\uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES"
check "uninstall entry: the size of the new folder" size_is_of "$new_dir"
check "uninstall entry: the installation's date kept" installed_today
check "the client was started from the new folder" wait_for 30 client_started 5.2.0.0 "$new_install_dir"
for line in "permissions: inherited $deploy_product" "step done: release 5.2.0.0" "step done: new folder filled and checked" \
    "step done: registration moved"; do
    check "the log: $line" logged "$log" "$line"
done
check "the log ends with the exit code" last_line_is "$log" "exit code 0 (success)"

step "unattended: uninstall"
log=$c_drive/unattended-uninstall.log
run_unattended unattended-uninstall 'C:\unattended-uninstall.log' "$WINE" "$new_install_dir\\uninstall.exe"
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
check "the uninstall entry is gone" reg_gone "$uninstall_key"
check "the autostart value is gone" reg_lacks "$run_key" Tesmar.exe
wait_for 30 gone "$c_drive/Deploy Root/TesmarQLV" || true
check "the clean-up script removed the product folder" gone "$c_drive/Deploy Root/TesmarQLV"
check "the log: the registration removed" logged "$log" "step done: registration removed"
check "the log ends with the exit code" last_line_is "$log" "exit code 0 (success)"
