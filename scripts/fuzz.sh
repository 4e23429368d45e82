#!/bin/sh
# Builds the libFuzzer targets with clang and runs each of them.
#   scripts/fuzz.sh short        every target for a few seconds (part of the tests)
#   scripts/fuzz.sh <secs> [name] every target (or one) for <secs> seconds
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
mode=${1:-short}
only=${2:-}
secs=$mode
[ "$mode" = short ] && secs=${RB_FUZZ_SECONDS:-15}

"$root/scripts/setup.sh" test

# A crash's report comes with a readable stack only through clang 14's own
# symbolizer (Debian package llvm-14); without it the runtime warns that its
# path is invalid and prints bare addresses.
symbolizer=/usr/bin/llvm-symbolizer-14
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$symbolizer}"
export UBSAN_SYMBOLIZER_PATH="${UBSAN_SYMBOLIZER_PATH:-$symbolizer}"

build="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRB_FUZZ=ON -DRB_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target rb_fuzzers

[ -d "$build/fuzz" ] || { echo "fuzz: no fuzz targets yet"; exit 0; }
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    [ -n "$only" ] && [ "$only" != "$name" ] && continue
    seeds="$root/tests/fuzz/corpus/$name"
    work="$build/corpus/$name"
    mkdir -p "$work"
    echo "fuzz: $name for ${secs}s"
    if [ -d "$seeds" ]; then
        "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$seeds"
    else
        "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work"
    fi
done
