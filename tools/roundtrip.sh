#!/usr/bin/env bash
# The suite's round trip on one machine: publishes two versions of the sample client (5.1.3.0
# and 5.2.0.0), serves them with nginx and runs the service stand-in on free loopback ports, lays
# out a sandbox in OUT and runs install, update 5.2.0.0 and uninstall there. After each step it
# checks what a user would find (registry store, folders, shortcuts, what the servers received)
# and ends with exit code 1 when any of those checks failed. Then the same three steps unattended,
# as a deployment tool runs them (/VERYSILENT /SUPPRESSMSGBOXES /LOG): no window, exit codes, logs.
# Writes OUT/report.txt.
#   tools/roundtrip.sh BUILD OUT
# BUILD is a Linux build folder of the suite. Needs an X display: ROUNDTRIP_MANUAL=1 leaves the
# clicking to a person, otherwise the script clicks itself (xdotool) and saves a screenshot of
# every window state to OUT. ROUNDTRIP_LANG=en_us runs the English interface.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/roundtrip-lib.sh
. "$here/roundtrip-lib.sh"
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
lang=${ROUNDTRIP_LANG:-zh_cn}
automatic=1
# Real X windows: the clicks go to them (a test command may have asked Qt for "offscreen").
unset QT_QPA_PLATFORM
[ -n "${ROUNDTRIP_MANUAL:-}" ] && automatic=

sandbox=$out/sandbox
publish=$out/publish
# A program the script started and that is still running when it ends (early) goes with it.
pid=
stop_program() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; return 0; }
at_exit stop_program
install_dir='' new_dir='' downloads=0
# Written whatever ends the script (see on_exit): what a reader needs to see what happened.
write_report() {
    [ -n "${out:-}" ] || return 0
    # The clicked update's requests (the unattended one's follow in access.log).
    local access=$out/nginx/access.log
    [ -e "$out/nginx/access-update.log" ] && access=$out/nginx/access-update.log
    {
        echo "Installed 5.1.3.0 into ${install_dir#"$out"/}"
        echo "Client starts:"
        sed "s|$out/||g; s/^/  /" "$sandbox/home/sample-client.log" 2>/dev/null
        echo "Update 5.2.0.0 into ${new_dir#"$out"/}:"
        awk '$1 ~ /getVersionStream/ && $2 == 200 { n++; s += $3 } END { printf "  downloaded %d files, %d bytes:\n", n, s }' \
            "$access"
        awk '$1 ~ /getVersionStream/ && $2 == 200 { print "    " $1 }' "$access"
        total=$(sed -n 's/^published 5.2.0.0: \([0-9]*\) files.*/\1/p' "$out/publish-5.2.0.0.txt")
        echo "  copied from the installation: $((total - downloads)) of $total files"
        echo "Uninstallation: product folder, registry entries, shortcuts removed; left in the sandbox:"
        (cd "$sandbox" && find . -mindepth 1 -not -path './download*' -not -path './Downloads*' -not -path './run*' | sed 's/^/  /')
        echo "Unattended runs (exit codes; their logs: unattended-*.log):"
        for f in "$out"/unattended-{install,update,uninstall}.log; do
            [ -e "$f" ] && echo "  $(basename "$f" .log): $(tail -n 1 "$f" | cut -d' ' -f3-)"
        done
        echo "Servers received:"
        sed 's/^/  /' "$out/services.jsonl"
    } > "$out/report.txt" 2>/dev/null
    cat "$out/report.txt"
}

rm -rf "$sandbox" "$publish" "$out"/nginx "$out"/release "$out"/*.png "$out"/*.txt "$out"/*.log "$out"/services.jsonl \
       "$out"/standin.port "$out"/*.out
mkdir -p "$sandbox"/{home/Desktop,home/.local/share/applications,tmp,programs,run,download} "$publish/store"
chmod 700 "$sandbox/run"

start_services "$bin" "$out"
mapfile -t signing_keys < <(release_keys "$bin")
# The download folder the single-file installers are made of: the installer, its branding and
# servers; the publisher puts the version's package inside.
bundle_download=$out/bundle-download
rm -rf "$bundle_download"
mkdir -p "$bundle_download"
cp "$bin/src/install/install" "$bundle_download/"
write_branding "$bundle_download/TS.ini" 泰斯玛云渲染 "" "$lang"
write_service "$bundle_download"
bundle_options=(--bundle "$bundle_download" --winget Havrel.TesmarRender)
publish_versions "$bin" "$out" "$bin/tools/sampleclient/sample-client" "$bin/src/uninstall/uninstall" "$bin/src/update/update"

# The sandbox: a user's account of its own, nothing of this machine's settings read or changed.
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/home/.config XDG_DATA_HOME=$sandbox/home/.local/share \
       XDG_CACHE_HOME=$sandbox/home/.cache XDG_RUNTIME_DIR=$sandbox/run TMPDIR=$sandbox/tmp \
       PROGRAMFILES=$sandbox/programs
registry=$XDG_CONFIG_HOME/Havrel/registry
name=泰斯玛云渲染
shown=$name
[ "$lang" = en_us ] && shown="Tesmar Render"

# What a user downloads: the installer, its branding and the package.
download=$sandbox/download
cp "$bin/src/install/install" "$download/"
cp "$publish/packages/5.1.3.0/files.zip" "$download/"
write_branding "$download/TS.ini" "$name" "" "$lang"
write_service "$download"

# finish_program PID: the program's end. Driven by this script, a program still running a minute
# after its last click has hung; it is stopped so that the checks can say what is missing.
finish_program() {
    if [ -n "$automatic" ] && ! wait_for 60 ended "$1"; then kill "$1" 2>/dev/null || true; fi
    wait "$1" || true
}
# The registry store: one INI file per hive; a value is found by its name and data.
registered() { cat "$registry"/*.ini 2>/dev/null | grep -qF -- "$1"; }
not_registered() { ! registered "$1"; }
link_to() { [ "$(readlink "$1")" = "$2" ]; }
starts() { grep -c "started version $1 from $2" "$HOME/sample-client.log" 2>/dev/null || true; }
executables() { [ -x "$1" ] && [ -x "$2" ]; }
versioned_folder() { [[ $1 == */TesmarQLV/$2.* ]]; } # DIR VERSION
step "install from a damaged package"
cp "$download/files.zip" "$out/files.zip.good"
damage_package "$download/files.zip"
"$download/install" > "$out/install-damaged.log" 2>&1 &
pid=$!
if [ -n "$automatic" ]; then
    w=$(window_of "$pid")
    click "$w" 293 293                   # install
    answer_prompt "$pid" install-0-damaged-package
fi
finish_program $pid
check "nothing is registered" not_registered TesmarQLV
check "no folder is left in the program-files folder" [ -z "$(ls -A "$PROGRAMFILES")" ]
check "no desktop shortcut" gone "$HOME/Desktop/$shown.lnk"
check "no installation report" not_recorded '"kind":"installation report"'
check "nothing was started" [ ! -e "$HOME/sample-client.log" ]
mv "$out/files.zip.good" "$download/files.zip"

step "the single-file installers and their manifests"
bundle=$publish/packages/5.1.3.0/TesmarRenderSetup-5.1.3.0.exe
check "a single-file installer of each version" executables "$bundle" "$publish/packages/5.2.0.0/TesmarRenderSetup-5.2.0.0.exe"
check "no larger than its files and the package, plus 64 KB" \
    [ "$(stat -c %s "$bundle")" -le $(($(cat "$bundle_download"/* | wc -c) + $(stat -c %s "$publish/packages/5.1.3.0/files.zip") + 65536)) ]
for version in 5.1.3.0 5.2.0.0; do
    check "the package manager's manifests of $version, valid" manifests_valid "$publish/winget/Havrel.TesmarRender/$version"
done

step "install from a single-file installer cut off in the middle"
mkdir -p "$sandbox/Downloads"
head -c $(($(stat -c %s "$bundle") / 2)) "$bundle" > "$sandbox/Downloads/TesmarRenderSetup-5.1.3.0.exe"
chmod +x "$sandbox/Downloads/TesmarRenderSetup-5.1.3.0.exe"
run_unattended unattended-damaged-bundle "$out/unattended-damaged-bundle.log" "$sandbox/Downloads/TesmarRenderSetup-5.1.3.0.exe"
check "exit code 4" [ "$exit_code" = 4 ]
incomplete="下载不完整，请重新下载。"
[ "$lang" = en_us ] && incomplete="The download is incomplete, download it again."
check "the log says the download is incomplete, in the brand's language" logged "$out/unattended-damaged-bundle.log" "$incomplete"
check "nothing is registered" not_registered TesmarQLV
check "no folder is left in the program-files folder" [ -z "$(ls -A "$PROGRAMFILES")" ]
# A browser's downloads folder: what any page left there is not read.
cp "$bundle" "$sandbox/Downloads/"
write_branding "$sandbox/Downloads/TS.ini" Planted "" "$lang"
printf '[server]\nops=http://127.0.0.1:7\n' > "$sandbox/Downloads/service.ini"

step "install 5.1.3.0 from the single-file installer"
"$sandbox/Downloads/TesmarRenderSetup-5.1.3.0.exe" > "$out/install.log" 2>&1 &
pid=$!
if [ -n "$automatic" ]; then
    w=$(window_of "$pid")
    shot "$w" install-1-start
    click "$w" 293 293                   # install
    wait_for 120 registered 'DisplayVersion=5.1.3.0'
    sleep 1
    shot "$w" install-2-finished
    click "$w" 293 293                   # start the client
fi
finish_program $pid
install_dir=$(dirname "$(find "$PROGRAMFILES" -name version.txt | head -n 1)")
product=$(dirname "$install_dir")
echo "   installed into ${install_dir#"$out"/}"
check "the installation folder is a versioned folder in the product folder" versioned_folder "$install_dir" 5.1.3.0
check "it holds exactly the published 5.1.3.0 files" same_tree "$out/release/5.1.3.0" "$install_dir"
check "uninstall entry: installDir" registered "installDir=$install_dir"
check "uninstall entry: version" registered "DisplayVersion=5.1.3.0"
check "uninstall entry: uninstaller, quoted" registered "UninstallString=\\\"$install_dir/uninstall.exe\\\""
check "uninstall entry: the data folder" registered "DataDir=$product/UserData"
check "the data folder is open to users" open_to_others "$product/UserData"
check "nothing else of the product is writable by others" closed_to_others "$product"
check "autostart value, the path quoted" registered "Tesmar.exe=\\\"$install_dir/Tesmar.exe\\\" RegAutoRun"
check "desktop shortcut to the client" link_to "$HOME/Desktop/$shown.lnk" "$install_dir/Tesmar.exe"
check "installation report received" recorded '"kind":"installation report"'
check "the report carries the mark" recorded '"mark":"demo"'
check "the client was started once from the new installation" [ "$(starts 5.1.3.0 "$install_dir")" = 1 ]
check "the branding left beside it was not read" not_registered Planted
check "nothing was unpacked beside it" [ "$(find "$sandbox/Downloads" -mindepth 1 | wc -l)" = 3 ]

step "update with a version that is a path"
"$install_dir/update.exe" ../../x > "$out/update-bad-version.log" 2>&1 &
pid=$!
if [ -n "$automatic" ]; then
    answer_prompt "$pid" update-0-bad-version
fi
finish_program $pid
check "no folder was made for it" [ "$(find "$PROGRAMFILES" -mindepth 1 -maxdepth 3 -type d | wc -l)" = 4 ]
check "the registry still names the installation" registered "installDir=$install_dir"
check "the installation is as it was" same_tree "$out/release/5.1.3.0" "$install_dir"

step "update 5.2.0.0"
# As earlier versions left every installation: open to everyone. The update closes it again.
chmod -R a+rwX "$product"
: > "$out/nginx/access.log"
"$install_dir/update.exe" 5.2.0.0 > "$out/update.log" 2>&1 &
pid=$!
if [ -n "$automatic" ]; then
    w=$(window_of "$pid")
    wait_for 120 registered 'DisplayVersion=5.2.0.0'
    sleep 1
    shot "$w" update-1-finished
    click "$w" 293 333                   # finish: start the client from the new folder
fi
finish_program $pid
new_dir=$(dirname "$(find "$PROGRAMFILES" -name version.txt -exec grep -lx 5.2.0.0 {} + | head -n 1)")
echo "   updated into ${new_dir#"$out"/}"
downloads=$(downloads)
check "the new folder lies beside the old one" [ "$(dirname "$new_dir")" = "$product" ]
check "it holds exactly the published 5.2.0.0 files" same_tree "$out/release/5.2.0.0" "$new_dir"
check "only the 4 changed files were downloaded" [ "$downloads" = 4 ]
check "the rebuilt cache came as a patch of the installed one" [ "$(patched scene-cache.bin)" = 1 ]
check "the files came over HTTP/2" [ "$(file_protocols)" = HTTP/2.0 ]
if [ ${#signing_keys[@]} -gt 0 ]; then
    check "the release was signed (with the rotated key) and its signature checked" signature_fetched
fi
check "uninstall entry points at the new folder" registered "installDir=$new_dir"
check "uninstall entry: version" registered "DisplayVersion=5.2.0.0"
check "uninstall entry: the data folder" registered "DataDir=$product/UserData"
check "the data folder is still open to users" open_to_others "$product/UserData"
check "nothing else of the product is writable by others, after the update" closed_to_others "$product"
check "autostart value points at the new folder" registered "Tesmar.exe=\\\"$new_dir/Tesmar.exe\\\" RegAutoRun"
check "desktop shortcut points at the new client" link_to "$HOME/Desktop/$shown.lnk" "$new_dir/Tesmar.exe"
check "the client was started from the new folder" [ "$(starts 5.2.0.0 "$new_dir")" = 1 ]

step "uninstall"
"$new_dir/uninstall.exe" > "$out/uninstall.log" 2>&1 &
pid=$!
if [ -n "$automatic" ]; then
    w=$(window_of "$pid")
    wait_for 30 recorded '"kind":"reason list"'
    sleep 0.5
    shot "$w" uninstall-1-confirm
    click "$w" 208 263                   # uninstall
    if [ "$lang" != en_us ]; then
        # The survey is asked in Chinese only.
        sleep 0.5
        click "$w" 111 91                # the first reason
        click "$w" 291 91                # the second reason
        shot "$w" uninstall-2-survey
        # Once only: the removal runs in the window's own thread, so the window answers only when it
        # is done, and a second click could reach the button before it is gone.
        click "$w" 483 343 1             # uninstall now
    fi
    wait_for 60 not_registered TesmarQLV
    sleep 1
    shot "$w" uninstall-3-finished
    click "$w" 288 313                   # finish
fi
finish_program $pid
# The clean-up script pauses a second before it removes the product folder and itself.
wait_for 30 gone "$product" || true
check "the product folder is gone, old version included" gone "$product"
# Its last line removes the script itself, a moment after the folder has gone.
wait_for 30 gone "$TMPDIR/ClearQLV.sh" || true
check "the clean-up script removed itself" gone "$TMPDIR/ClearQLV.sh"
check "no registry entry of the product is left" not_registered Tesmar
check "no desktop shortcut is left" gone "$HOME/Desktop/$shown.lnk"
check "no programs-menu folder is left" gone "$XDG_DATA_HOME/applications/$shown"
if [ "$lang" = en_us ]; then
    check "the English survey answer is empty" recorded '"answer":{"rows":[]}'
else
    check "the survey answer names the two reasons" recorded '"answer":{"rows":[{"id":101},{"id":102}]}'
fi

# --- unattended, as a deployment tool runs the programs ---------------------------------------
today=$(date +%Y%m%d)
installed_today() { registered "InstallDate=$today" || registered "InstallDate=$(date +%Y%m%d)"; }

step "unattended: install 5.1.3.0 from the download folder (no autostart, the client not started)"
reports=$(reports_received)
log=$out/unattended-install.log
run_unattended unattended-install "$log" "$download/install" /NOAUTOSTART
install_dir=$(dirname "$(find "$PROGRAMFILES" -name version.txt | head -n 1)")
product=$(dirname "$install_dir")
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
check "it holds exactly the published 5.1.3.0 files" same_tree "$out/release/5.1.3.0" "$install_dir"
check "uninstall entry: version" registered "DisplayVersion=5.1.3.0"
# (The registry store escapes the quotes.)
check "uninstall entry: the quiet uninstall string" \
    registered "QuietUninstallString=\\\"$install_dir/uninstall.exe\\\" /VERYSILENT /SUPPRESSMSGBOXES"
check "uninstall entry: the size in KiB" registered "EstimatedSize=$(kib_of "$install_dir")"
check "uninstall entry: the date" installed_today
check "uninstall entry: no modify" registered "NoModify=1"
check "uninstall entry: no repair" registered "NoRepair=1"
check "no autostart value (/NOAUTOSTART)" not_registered "Tesmar.exe="
check "programs-menu folder" [ -d "$XDG_DATA_HOME/applications/$shown" ]
check "the client was not started (no /LAUNCH)" [ "$(starts 5.1.3.0 "$install_dir")" = 0 ]
check_unattended_install "$log" "$reports"

step "unattended: update 5.2.0.0 (/LAUNCH)"
cp "$out/nginx/access.log" "$out/nginx/access-update.log"
: > "$out/nginx/access.log"
log=$out/unattended-update.log
run_unattended unattended-update "$log" "$install_dir/update.exe" 5.2.0.0 /LAUNCH
new_dir=$(dirname "$(find "$PROGRAMFILES" -name version.txt -exec grep -lx 5.2.0.0 {} + | head -n 1)")
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
check "it holds exactly the published 5.2.0.0 files" same_tree "$out/release/5.2.0.0" "$new_dir"
check "uninstall entry points at the new folder" registered "installDir=$new_dir"
check "uninstall entry: the quiet uninstall string of the new folder" registered "QuietUninstallString=\\\"$new_dir/uninstall.exe\\\" /VERYSILENT"
check "uninstall entry: the size of the new folder" registered "EstimatedSize=$(kib_of "$new_dir")"
check "uninstall entry: the installation's date kept" installed_today
check "the client was started from the new folder" [ "$(starts 5.2.0.0 "$new_dir")" = 1 ]
if [ ${#signing_keys[@]} -gt 0 ]; then
    check "the log: the release's signature checked" logged "$log" "step done: release 5.2.0.0 (signature checked)"
fi
for line in "step done: installation compared" "step done: new folder filled and checked" "step done: registration moved"; do
    check "the log: $line" logged "$log" "$line"
done
check "the log ends with the exit code" last_line_is "$log" "exit code 0 (success)"

step "unattended: uninstall"
answers=$(grep -c '"kind":"survey answer"' "$out/services.jsonl" || true)
log=$out/unattended-uninstall.log
run_unattended unattended-uninstall "$log" "$new_dir/uninstall.exe"
check "exit code 0" [ "$exit_code" = 0 ]
check "no window, no prompt" no_window
wait_for 30 gone "$product" || true
check "the product folder is gone" gone "$product"
check "no registry entry of the product is left" not_registered Tesmar
check "no desktop shortcut is left" gone "$HOME/Desktop/$shown.lnk"
check "no survey was asked or answered" [ "$(grep -c '"kind":"survey answer"' "$out/services.jsonl" || true)" = "$answers" ]
check "the log: the registration removed" logged "$log" "step done: registration removed"
check "the log ends with the exit code" last_line_is "$log" "exit code 0 (success)"
