#!/bin/sh
# Builds the program and the batch tool and runs the program from the media
# folder, so that it finds hlsl.fx and map.x there and starts baking at once.
#   scripts/run.sh               install what is missing, build, run
#   scripts/run.sh --build-only  install what is missing, build; start nothing
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
case "${1:-}" in
    "" | --build-only) ;;
    *)
        echo "usage: scripts/run.sh [--build-only]" >&2
        exit 2
        ;;
esac

"$root/scripts/setup.sh" run

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRB_TESTS=OFF -DRB_BENCH=OFF
cmake --build "$build" -j "$jobs" --target radiance-baker radiance-bake

[ "${1:-}" = --build-only ] && exit 0
cd "$root/media"
exec "$build/app/radiance-baker"
