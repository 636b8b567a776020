# shellcheck shell=bash
# Sourced by the round-trip scripts (tools/roundtrip.sh for the Linux programs,
# tools/roundtrip-wine.sh for the Windows programs under wine): the servers, the published
# versions, the window driving and the checks they share.
#
# The library owns the script's end. Whatever ends it (the last line, a step that gave up under
# set -e, an error, Ctrl-C), on_exit writes the caller's report (a function write_report, when the
# caller defines one), prints the summary with the step that gave up, and runs the clean-ups
# registered with at_exit, last first. Exit code 1 when a check failed or the script ended early.
# shellcheck source=tools/nginx.sh
. "$(dirname "${BASH_SOURCE[0]}")/nginx.sh"

failures=0
current_step="start"
gave_up=()
cleanups=()

at_exit() { # FUNCTION: a clean-up for the script's end, whatever ends it
    cleanups+=("$1")
}
on_exit() {
    local rc=$? i
    set +eu
    trap - EXIT INT TERM
    if declare -F write_report >/dev/null; then
        echo "== report"
        write_report
    fi
    echo "== summary"
    for i in "${gave_up[@]}"; do
        echo "   gave up waiting, in step \"${i%%|*}\": ${i#*|}"
    done
    [ "$rc" -ne 0 ] && echo "   ended early, in step \"$current_step\" (exit code $rc)"
    if [ "$failures" -ne 0 ]; then
        echo "$failures checks FAILED"
    elif [ "$rc" -eq 0 ]; then
        echo "all checks passed"
    fi
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
        "${cleanups[i]}"
    done
    [ "$rc" -eq 0 ] && [ "$failures" -ne 0 ] && rc=1
    exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step() { # NAME: what the script does next, named in the summary when it gives up there
    current_step=$1
    echo "== $1"
}
check() { # DESCRIPTION COMMAND...: one check, counted when it fails
    local description=$1
    shift
    if "$@"; then
        echo "   ok: $description"
    else
        echo "   FAILED: $description"
        failures=$((failures + 1))
    fi
}
wait_for() { # SECONDS COMMAND...: until the command succeeds; a give-up is named in the summary
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
    echo "   gave up waiting for: $*" >&2
    gave_up+=("$current_step|$*")
    return 1
}

# start_services LINUX-BUILD OUT: nginx on the file store OUT/publish/store over HTTPS, with an
# authority of the round trip's own (OUT/tls/ca.pem, which the programs are given through
# "server/ca"), and the service stand-in, both on free loopback ports; sets UPDATE_SERVER and
# service. Stopped on exit.
standin_pid=
stop_services() {
    stop_update_server
    if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; fi
}
start_services() {
    local bin=$1 out=$2
    step "services"
    at_exit stop_services
    mkdir -p "$out/publish/store"
    make_authority "$out/tls"
    start_update_server "$out/publish/store" "$out/nginx" "$out/tls"
    rm -f "$out/standin.port"
    "$bin/tools/servicestandin/service-standin" --log "$out/services.jsonl" --port-file "$out/standin.port" >/dev/null &
    standin_pid=$!
    for _ in $(seq 100); do [ -s "$out/standin.port" ] && break; sleep 0.1; done
    service=http://127.0.0.1:$(cat "$out/standin.port")
    echo "   update server (nginx) $UPDATE_SERVER, service stand-in $service"
}

# release_keys BUILD: the private keys of the public keys BUILD's updater trusts (its CMake option
# SUITE_UPDATE_KEYS, as tools/release-keys.sh makes them), one a line, in the option's order.
release_keys() {
    local value key
    value=$(sed -n 's/^SUITE_UPDATE_KEYS:STRING=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
    IFS=';' read -r -a keys <<<"$value"
    for key in "${keys[@]}"; do
        [ -n "$key" ] && echo "${key%.pub.pem}.pem"
    done
    return 0
}
# The service file of a download or a version: the servers, and the authority of the update
# server's certificate beside it.
write_service() { # FOLDER
    printf '[server]\nbs=%s\nops=%s\nweb=%s\nca=ca.pem\n' "$service" "$service" "$UPDATE_SERVER" > "$1/service.ini"
    cp "$out/tls/ca.pem" "$1/ca.pem"
}

# publish_versions LINUX-BUILD OUT CLIENT UNINSTALLER UPDATER: two versions of the client as the
# maker builds them (the client, the uninstaller and the updater under the file names the
# registry entries carry, data and a plug-in script), published into OUT/publish. 5.2.0.0
# changes two files and adds one. Signed when signing_keys (an array) names keys: 5.1.3.0 with
# the first, 5.2.0.0 with the last, as after a rotation.
make_version() {
    local folder=$1 version=$2 client=$3 uninstaller=$4 updater=$5
    mkdir -p "$folder/data" "$folder/plugins"
    cp "$client" "$folder/Tesmar.exe"
    cp "$uninstaller" "$folder/uninstall.exe"
    cp "$updater" "$folder/update.exe"
    echo "$version" > "$folder/version.txt"
    write_service "$folder"
    printf 'render presets of %s\n' "$version" > "$folder/data/presets.txt"
    head -c 300000 /dev/zero | tr '\0' 's' > "$folder/data/scene-cache.bin"
    echo "-- Tesmar menu for 3ds Max" > "$folder/plugins/tesmarMenu.ms"
}
signing_keys=()
# Further options of both publications: the single-file installers to make (--bundle DIR, their
# --winget manifests, a --sign-command), when the caller sets them.
bundle_options=()
publish_versions() {
    local bin=$1 out=$2 first=() last=()
    shift 2
    step "publish 5.1.3.0 and 5.2.0.0"
    if [ ${#signing_keys[@]} -gt 0 ]; then
        first=(--sign-key "${signing_keys[0]}")
        last=(--sign-key "${signing_keys[${#signing_keys[@]} - 1]}")
    fi
    make_version "$out/release/5.1.3.0" 5.1.3.0 "$@"
    make_version "$out/release/5.2.0.0" 5.2.0.0 "$@"
    echo "GPU preset added in 5.2" > "$out/release/5.2.0.0/data/gpu-presets.txt"
    # A few bytes of the cache rebuilt: the update brings it as a patch of the installed one.
    printf 'rebuilt in 5.2' | dd of="$out/release/5.2.0.0/data/scene-cache.bin" bs=1 seek=150000 conv=notrunc 2>/dev/null
    printf '<b>5.2.0.0</b><br/>更快的上传速度 / faster uploads<br/>GPU 渲染预设 / GPU render presets\n' \
        > "$out/release/notes-5.2.0.0.html"
    "$bin/tools/publisher/publish" --source "$out/release/5.1.3.0" --version 5.1.3.0 --out "$out/publish" \
        --prefix "$UPDATE_SERVER" "${first[@]}" "${bundle_options[@]}" | sed 's/^/   /'
    "$bin/tools/publisher/publish" --source "$out/release/5.2.0.0" --version 5.2.0.0 --out "$out/publish" \
        --prefix "$UPDATE_SERVER" --note "$out/release/notes-5.2.0.0.html" --previous 5.1.3.0 "${last[@]}" "${bundle_options[@]}" \
        | tee "$out/publish-5.2.0.0.txt" | sed 's/^/   /'
}

# The branding file of a download folder: GB2312, CR LF lines.
write_branding() { # FILE NAME THIRD LANG
    printf '[info]\r\nexe=Tesmar.exe\r\nname=%s\r\nnameEN=Tesmar Render\r\nthird=%s\r\nmark=demo\r\nlang=%s\r\n' "$2" "$3" "$4" \
        | iconv -f UTF-8 -t GB2312 > "$1"
}

ended() { ! kill -0 "$1" 2>/dev/null; }

# --- driving the windows ------------------------------------------------------------------------
# visible_window TITLE [PID]: the newest visible top-level window whose whole title matches TITLE,
# an extended regular expression (one program runs at a time, and the title finds the windows of
# wine's programs as well). Gives up after a minute, or at once when the program PID has ended
# without one.
visible_window() {
    local id
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        if [ -n "${2:-}" ] && ended "$2"; then
            echo "   the program ended without a window titled $1" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "   gave up waiting for a window titled $1" >&2
    return 1
}
# The program's window and its prompt, by their titles: the product's name and what the window is
# ("泰斯玛云渲染 安装", "Tesmar Render Uninstall"), and the prompt's own title.
main_window_title='.+ (安装|卸载|更新|Setup|Uninstall|Update)'
prompt_title='提示|Prompt'
window_of() { visible_window "$main_window_title" "${1:-}"; }
prompt_of() { visible_window "$prompt_title" "${1:-}"; }
# The points clicked are the buttons' centres in the windows' forms (the frame adds 3 pixels).
# Nothing for a window that is gone: import would wait for a window to be picked by hand.
window_picture() {
    xwininfo -id "$1" >/dev/null 2>&1 || return 0
    timeout 10 import -window "$1" rgb:- 2>/dev/null | md5sum
}
# click WINDOW X Y [ATTEMPTS]: clicks until the window's picture shows that the click arrived (or
# the window is gone). A window just mapped can miss a click on a loaded machine, so up to
# ATTEMPTS (3) clicks are made. The mouse rests on the point first: a hover look is not an answer.
click() {
    local window=$1 x=$2 y=$3 attempts=${4:-3} before attempt
    xdotool mousemove --window "$window" "$x" "$y"
    sleep 0.3
    before=$(window_picture "$window")
    for ((attempt = 0; attempt < attempts; attempt++)); do
        xdotool click 1
        for _ in $(seq 50); do
            [ "$(window_picture "$window")" != "$before" ] && return 0
            sleep 0.1
        done
    done
    echo "   the window did not answer a click at $x,$y" >&2
}
# answer_prompt PID NAME: the prompt of the program PID, pictured as NAME and answered with OK.
answer_prompt() {
    local prompt
    prompt=$(prompt_of "$1")
    shot "$prompt" "$2"
    click "$prompt" 338 170
}
# run_unattended NAME LOG COMMAND...: runs COMMAND with /VERYSILENT /SUPPRESSMSGBOXES /LOG=LOG (the
# log's path as the program sees it), its output in OUT/NAME.out, and waits for its end (at most
# three minutes, then it is stopped). Watches all the while for a window of the suite; sets
# exit_code and windows_seen (0 when none showed).
# shellcheck disable=SC2034 # exit_code and windows_seen are the callers' to read
run_unattended() {
    local name=$1 log=$2
    shift 2
    "$@" /VERYSILENT /SUPPRESSMSGBOXES "/LOG=$log" > "$out/$name.out" 2>&1 &
    pid=$!
    windows_seen=0
    for _ in $(seq 1800); do
        ended "$pid" && break
        if xdotool search --onlyvisible --name "^($main_window_title|$prompt_title)\$" >/dev/null 2>&1; then windows_seen=1; fi
        sleep 0.1
    done
    if ! ended "$pid"; then
        gave_up+=("$current_step|the end of $name")
        kill "$pid" 2>/dev/null || true
    fi
    exit_code=0
    wait "$pid" || exit_code=$?
    pid=
    echo "   $name ended with exit code $exit_code"
}
# make_code_signing_certificate DIR: an authority (DIR/ca.pem) and a code-signing certificate it
# issued, with its key, in DIR/signer.p12 under a password made here and exported as SIGN_PASSWORD.
make_code_signing_certificate() {
    local dir=$1
    mkdir -p "$dir"
    SIGN_PASSWORD=$(openssl rand -hex 16)
    export SIGN_PASSWORD
    openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Round trip code-signing authority" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey rsa:3072 -nodes -subj "/CN=Havrel round trip" -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
    printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$dir/signer.ext"
    openssl x509 -req -days 2 -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$dir/ca.pem" \
        -passout env:SIGN_PASSWORD -out "$dir/signer.p12"
    rm -f "$dir/signer.key" "$dir/ca.key"
}
logged() { grep -qF -- "$2" "$1"; } # LOG TEXT
reports_received() { grep -c '"kind":"installation report"' "$out/services.jsonl" || true; }
# check_unattended_install LOG REPORTS: after an unattended installation, its report arrived before
# it ended (REPORTS were there before it), and its log names the steps and ends with success.
check_unattended_install() {
    local log=$1 reports=$2 line
    check "the installation report was received before the end" [ "$(reports_received)" = $((reports + 1)) ]
    for line in "step done: package unpacked" "step done: registered" "step done: shortcuts" "report answered"; do
        check "the log: $line" logged "$log" "$line"
    done
    check "the log ends with the exit code" last_line_is "$log" "exit code 0 (success)"
}
# The log's last line without its time (and the carriage return of a Windows program's log).
last_line_is() { [ "$(tail -n 1 "$1" | tr -d '\r' | cut -d' ' -f3-)" = "$2" ]; } # LOG TEXT
no_window() { [ "$windows_seen" = 0 ]; }
kib_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", (s + 1023) / 1024 }'; } # FOLDER
shot() { # WINDOW NAME
    sleep 0.5
    timeout 10 import -window "$1" "$out/$2.png"
    echo "   screenshot $2.png"
}
recorded() { grep -qF -- "$1" "$out/services.jsonl"; }
not_recorded() { ! grep -qsF -- "$1" "$out/services.jsonl"; }
same_tree() { diff -r "$1" "$2" >/dev/null; }
holds_files() { # SOURCE FOLDER: every file of SOURCE lies in FOLDER with the same content
    local file
    while IFS= read -r -d '' file; do
        cmp -s "$1/$file" "$2/$file" || return 1
    done < <(cd "$1" && find . -type f -print0)
}
gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
# The programs run with administrator rights and start what lies in the product folder: nothing
# in it but the data folder may be writable by group or others.
closed_to_others() { # PRODUCT-FOLDER
    [ -z "$(find "$1" -path "$1/UserData" -prune -o ! -type l -perm /022 -print)" ] \
        && [ -z "$(find "$(dirname "$1")" -maxdepth 0 -perm /002)" ]
}
open_to_others() { [ -d "$1" ] && [ -n "$(find "$1" -maxdepth 0 -perm -002)" ]; } # FOLDER
# The package manager's manifests of a published bundle, checked against their schemas
# (tests/scripts/validate-winget.py, with the schemas in the shared folder beside the tree).
manifests_valid() { # FOLDER
    python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/scripts/validate-winget.py" "$1" \
        "$(dirname "${BASH_SOURCE[0]}")/../../shared/winget-schemas/1.10.0" >/dev/null
}
# A package cut off in the middle, as a broken download leaves it.
damage_package() { # ZIP
    local size
    size=$(stat -c %s "$1")
    truncate -s $((size / 2)) "$1"
}
downloads() { awk '$1 ~ /getVersionStream/ && $2 == 200' "$out/nginx/access.log" | wc -l; }
# The patches among them: "path=patches/...NAME".
patched() { awk '$1 ~ /getVersionStream/ && $1 ~ /path=patches\// && $2 == 200' "$out/nginx/access.log" | grep -c "$1"; }
# The protocols the files came over, one per line.
file_protocols() { awk '$1 ~ /getVersionStream/ && $2 == 200 { print $4 }' "$out/nginx/access.log" | sort -u; }
signature_fetched() { awk '$1 ~ /getVersionSignature/ && $2 == 200' "$out/nginx/access.log" | grep -q .; }
