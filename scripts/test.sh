#!/bin/sh
# Builds and runs every test: installs what is missing, builds the whole tree
# with AddressSanitizer and UndefinedBehaviorSanitizer, runs the suite
# headless, then gives each fuzz target a short run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh" test

build="$root/build/asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRB_SANITIZE=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

"$root/scripts/fuzz.sh" short
