#!/bin/sh
# Builds the program and runs it from the media folder, so that it finds
# hlsl.fx and map.x there and starts baking at once.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRB_TESTS=OFF -DRB_BENCH=OFF
cmake --build "$build" -j "$jobs" --target radiance-baker

cd "$root/media"
exec "$build/app/radiance-baker"
