#!/bin/sh
# Installs every Debian package that building, running and testing need.
# Idempotent: it asks apt only for what is missing and refreshes the package
# lists only then. Runs as root (or through sudo when that exists).
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config
libembree-dev
libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev libxkbcommon-dev fonts-liberation
libpng-dev libjpeg-dev zlib1g-dev
clang-14 libclang-rt-14-dev
xvfb xauth imagemagick xdotool
"

missing=""
for pkg in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $pkg" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

as_root=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "setup: these packages are missing and installing them needs root:$missing" >&2
        exit 1
    fi
fi

echo "setup: installing$missing"
# Passed through env so that it also reaches apt-get under sudo, which drops
# the caller's environment.
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
