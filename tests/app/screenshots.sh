#!/bin/sh
# Takes the baker's screenshots under a virtual X server:
#   tests/app/screenshots.sh BUILD_DIR OUTPUT_DIR
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
cd "$root/media"
xvfb-run -a -s '-screen 0 1024x768x24' "$build/tests/app/baker_showcase" "$out"
