#!/bin/sh
# Installs the Debian packages that one use of the checkout needs.
#   scripts/setup.sh run    building and running the program and the batch tool
#   scripts/setup.sh test   that, and building and running the tests, the
#                           benchmarks and the fuzz targets
#   scripts/setup.sh        the same as test (everything)
# Idempotent: it asks apt only for what is missing and refreshes the package
# lists only then. Runs as root (or through sudo when that exists).
set -eu

# One package per line, so that a list grows by one line at a time.
RUN_PACKAGES="
cmake
ninja-build
g++
pkg-config
qt6-base-dev
libxkbcommon-dev
fonts-liberation
libpng-dev
libjpeg-dev
zlib1g-dev
libassimp-dev
libopenexr-dev
"

# On top of the run set. libembree-dev is the tests' and benchmarks'
# reference ray caster (never the program's). llvm-14 brings
# llvm-symbolizer, which turns the addresses in a sanitizer's or fuzzer's
# report into a readable stack.
TEST_PACKAGES="
libembree-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
clang-14
libclang-rt-14-dev
llvm-14
xvfb
xauth
imagemagick
xdotool
"

case "${1:-test}" in
    run) PACKAGES=$RUN_PACKAGES ;;
    test) PACKAGES="$RUN_PACKAGES $TEST_PACKAGES" ;;
    *)
        echo "usage: scripts/setup.sh [run|test]" >&2
        exit 2
        ;;
esac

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
