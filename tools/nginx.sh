# shellcheck shell=bash
# Sourced by the project's scripts: serves a publisher's file store with nginx on a free loopback
# port, as the maker's update server would.
#   start_update_server STORE WORK [TLS] [TEMPLATE]
#                                          sets UPDATE_SERVER (http://127.0.0.1:PORT, or https://
#                                          with TLS, a folder holding ca.pem, server.pem and
#                                          server.key as make_authority writes them) and
#                                          UPDATE_SERVER_PID; TEMPLATE: a configuration of the
#                                          same placeholders instead of nginx/update-server.conf.in
#   stop_update_server
#   make_authority DIR                     an authority of its own (DIR/ca.pem) and a server
#                                          certificate for 127.0.0.1 it signs (server.pem, .key)
# WORK receives the configuration, the logs (access.log: "URI STATUS BYTES PROTOCOL" per answer)
# and the pid file.

make_authority() {
    local dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Round trip authority" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$dir/server.ext"
    openssl x509 -req -days 2 -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

start_update_server() {
    local store=$1 work=$2 tls=${3:-} template=${4:-} here port user="" scheme=http listen="" certificates="" curl_trust=()
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    template=${template:-$here/nginx/update-server.conf.in}
    mkdir -p "$work"
    store=$(cd "$store" && pwd)
    work=$(cd "$work" && pwd)
    # nginx drops to an unprivileged user when started as root; the store is the caller's.
    [ "$(id -u)" -eq 0 ] && user="user root root;"
    if [ -n "$tls" ]; then
        tls=$(cd "$tls" && pwd)
        # HTTP/2 where the client asks for it: the updater's requests then share one connection.
        scheme=https listen="ssl http2" curl_trust=(--cacert "$tls/ca.pem")
        certificates="ssl_certificate $tls/server.pem; ssl_certificate_key $tls/server.key;"
    fi
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 40000))
        sed -e "s|@STORE@|$store|g" -e "s|@WORK@|$work|g" -e "s|@PORT@|$port|g" -e "s|@USER@|$user|" \
            -e "s|@LISTEN@|$listen|" -e "s|@CERTIFICATES@|$certificates|" \
            "$template" > "$work/nginx.conf"
        : > "$work/error.log"
        /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
        UPDATE_SERVER_PID=$!
        UPDATE_SERVER=$scheme://127.0.0.1:$port
        for _ in $(seq 50); do
            if ! kill -0 "$UPDATE_SERVER_PID" 2>/dev/null; then
                break
            fi
            if curl -s "${curl_trust[@]}" -o /dev/null "$UPDATE_SERVER/"; then
                return 0
            fi
            sleep 0.1
        done
        kill "$UPDATE_SERVER_PID" 2>/dev/null || true
        wait "$UPDATE_SERVER_PID" 2>/dev/null || true
    done
    echo "nginx did not start; see $work/error.log" >&2
    cat "$work/error.log" >&2
    return 1
}

stop_update_server() {
    [ -n "${UPDATE_SERVER_PID:-}" ] || return 0
    kill "$UPDATE_SERVER_PID" 2>/dev/null || true
    wait "$UPDATE_SERVER_PID" 2>/dev/null || true
    UPDATE_SERVER_PID=
}
