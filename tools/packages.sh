# shellcheck shell=bash
# Sourced by the project's scripts: ensure_packages NAME... installs the Debian packages that are
# missing (as root), or prints the exact apt-get line and stops; the package lists below are read
# by the scripts that source this file.
# shellcheck disable=SC2034
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the suite on Linux needs (the private headers for the window probe, which listens
# to Qt's accessibility as a screen reader's bridge does).
build_packages=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-private-dev libqt5xml5 libquazip1-qt5-dev libssl-dev libzstd-dev libdivsufsort-dev openssl fonts-wqy-microhei)

# What serving the update protocol with nginx needs (tools/nginx.sh).
update_server_packages=(nginx libnginx-mod-http-set-misc)

# What the round trip of the demo and its test needs besides the build (tools/roundtrip.sh).
roundtrip_packages=("${update_server_packages[@]}" curl xvfb xauth xdotool imagemagick x11-utils)

# What the test of the package manager's manifests needs: their schemas are JSON, the manifests YAML.
manifest_test_packages=(python3 python3-yaml python3-jsonschema)

# What the network tests need: a real proxy, with and without a sign-in.
proxy_test_packages=(tinyproxy)

# What the sanitizer build and the fuzz targets of the test command need (clang with its runtimes).
sanitizer_packages=(clang libclang-rt-14-dev)
