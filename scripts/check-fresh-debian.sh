#!/bin/sh
# Checks the set-up the way CI and a new user meet it. As root it builds a
# minimal Debian 12 root file system, copies a clean clone of this checkout
# into it and, inside it with empty package lists:
#   1. follows the README's first run: the run command's set-up and build
#      (scripts/run.sh --build-only, which installs only what running needs),
#      then the batch command from media/ (no message but its summary),
#   2. runs scripts/setup.sh (installs everything else),
#   3. runs it again (must print nothing: everything is there),
#   4. checks that the tools and runtimes the build and tests use exist,
#   5. runs scripts/test.sh from another folder on two cores and times it
#      (its fuzz runs must find their symbolizer).
#
#   scripts/check-fresh-debian.sh [folder]
#       folder   where the root file system goes (default /tmp/rb-fresh-debian);
#                an existing one made by this script is removed first
#   RB_CHECK_REUSE=1  keep an existing root file system and its packages
#   RB_CHECK_CPUS     processors for the test run (default 0,1)
#   RB_CHECK_MIRROR   package mirror (default: the one this machine uses)
#
# Sections: options and checks, mirror lookup, root file system, mounts,
# the checks in the root file system, summary.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-/tmp/rb-fresh-debian}
cpus=${RB_CHECK_CPUS:-0,1}
reuse=${RB_CHECK_REUSE:-0}
marker=.rb-fresh-debian
say() { echo "check: $*"; }
fail() { echo "check: FAILED: $*" >&2; exit 1; }

# --- options and checks -------------------------------------------------------
[ "$(id -u)" -eq 0 ] || fail "run this as root (it uses debootstrap and chroot)"
command -v git >/dev/null 2>&1 || fail "git is needed to clone the checkout"
if ! command -v debootstrap >/dev/null 2>&1; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi
case "$dir" in
    /*) ;;
    *) dir="$(pwd)/$dir" ;;
esac

mounted_below() {
    awk -v d="$dir/" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/mounts
}

# --- mirror lookup ------------------------------------------------------------
# Prints the first URI of a binary source for the given suite, from one-line
# and deb822 source files.
host_uri() {
    suite=$1
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v s="$suite" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
                if ($(i + 1) == s) { print $i; exit }
            }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v s="$suite" '
            BEGIN { RS = ""; FS = "\n" }
            {
                uri = ""; deb = 0; hit = 0
                for (i = 1; i <= NF; i++) {
                    n = split($i, w, /[ \t]+/)
                    if (w[1] == "Types:") for (j = 2; j <= n; j++) if (w[j] == "deb") deb = 1
                    if (w[1] == "URIs:") uri = w[2]
                    if (w[1] == "Suites:") for (j = 2; j <= n; j++) if (w[j] == s) hit = 1
                }
                if (deb && hit && uri != "") { print uri; exit }
            }' "$f"
    done
}
mirror=${RB_CHECK_MIRROR:-$(host_uri bookworm | head -n 1)}
[ -n "$mirror" ] || fail "no bookworm source on this machine; set RB_CHECK_MIRROR"
security=$(host_uri bookworm-security | head -n 1)

# --- root file system ---------------------------------------------------------
if mounted_below; then
    fail "something is still mounted below $dir; unmount it first"
fi
if [ -d "$dir" ] && [ "$reuse" != 1 ]; then
    [ -f "$dir/$marker" ] || fail "$dir exists and was not made by this script"
    say "removing the previous root file system in $dir"
    rm -rf "$dir"
fi
fresh=0
if [ ! -f "$dir/$marker" ]; then
    say "creating a minimal Debian 12 root file system in $dir"
    debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
        { tail -n 20 "$dir.debootstrap.log"; fail "debootstrap"; }
    touch "$dir/$marker"
    fresh=1
fi
rm -f "$dir/etc/apt/sources.list"
{
    printf 'Types: deb\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\n' "$mirror"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$security" ]; then
        printf '\nTypes: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$security"
        printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
} >"$dir/etc/apt/sources.list.d/debian.sources"
if [ "$fresh" = 1 ]; then
    # A fresh machine has not read its package lists yet.
    find "$dir/var/lib/apt/lists" -maxdepth 1 -type f -delete
fi

say "copying a clean clone of $root"
rm -rf "$dir/root/rb" "$dir/root/rb.clone"
git clone -q "$root" "$dir/root/rb.clone"
mv "$dir/root/rb.clone" "$dir/root/rb"
say "at $(git -C "$dir/root/rb" log -1 --format='%h %s')"

# --- mounts -------------------------------------------------------------------
mounts=""
unmount_all() {
    for m in $mounts; do
        umount "$m" || echo "check: could not unmount $m" >&2
    done
    mounts=""
}
trap unmount_all EXIT
trap 'unmount_all; exit 130' INT TERM
mount_one() {
    target=$1
    shift
    mount "$@" "$target"
    mounts="$target $mounts"
}
mount_one "$dir/proc" -t proc proc
mount_one "$dir/sys" -t sysfs sysfs
mount_one "$dir/dev" --bind /dev
mount_one "$dir/dev/pts" --bind /dev/pts

# --- the checks in the root file system --------------------------------------
# A clean environment, as a login shell on a new machine would have it.
in_root() {
    chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
now() { date +%s; }

# The size of what is installed, in MiB.
installed_mib() {
    # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
    in_root dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { printf "%d", s / 1024 }'
}
base_mib=$(installed_mib)

say "the README's first run: the run command's build, then the batch command"
taskset -c "$cpus" chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'cd /root/rb && sh scripts/run.sh --build-only' >"$dir/root/run.log" 2>&1 ||
    { tail -n 30 "$dir/root/run.log"; fail "scripts/run.sh --build-only (log: $dir/root/run.log)"; }
run_mib=$(($(installed_mib) - base_mib))
in_root sh -c 'cd /root/rb/media && ../build/release/app/bake/radiance-bake --out courtyard.png --float-out courtyard' \
    >"$dir/root/bake.out" 2>"$dir/root/bake.err" ||
    { cat "$dir/root/bake.err"; fail "the README's batch command"; }
[ ! -s "$dir/root/bake.err" ] || { cat "$dir/root/bake.err"; fail "the batch command printed messages"; }
grep -q "wrote courtyard.png, courtyard-position.pfm" "$dir/root/bake.out" ||
    fail "the batch command's summary: $(cat "$dir/root/bake.out")"

say "setup, first run"
t0=$(now)
in_root sh -c 'cd /root/rb && sh scripts/setup.sh' >"$dir/root/setup1.log" 2>&1 ||
    { tail -n 30 "$dir/root/setup1.log"; fail "scripts/setup.sh (log: $dir/root/setup1.log)"; }
t1=$(now)
setup_first=$((t1 - t0))

say "setup, second run (must be quiet)"
second=$(in_root sh -c 'cd /root/rb && sh scripts/setup.sh' 2>&1) || fail "second setup run: $second"
t2=$(now)
setup_second=$((t2 - t1))
[ -z "$second" ] || fail "the second setup run printed: $second"

say "tools and runtimes"
# shellcheck disable=SC2016 # expanded by the shell inside the root file system
in_root sh -c '
    set -e
    for c in cmake ninja g++ pkg-config clang-14 clang++-14 llvm-symbolizer-14 xvfb-run xauth convert xdotool fc-list; do
        command -v "$c" >/dev/null || { echo "missing command $c"; exit 1; }
    done
    for m in Qt6Widgets Qt6Gui Qt6Core libpng libjpeg zlib gtest gmock benchmark; do
        pkg-config --exists "$m" || { echo "missing development files of $m"; exit 1; }
    done
    ls /usr/lib/*/qt6/plugins/platforms/libqoffscreen.so /usr/lib/*/qt6/plugins/platforms/libqxcb.so >/dev/null ||
        { echo "missing a Qt platform plugin"; exit 1; }
    fc-list | grep -q "Liberation Sans" || { echo "fontconfig does not list Liberation Sans"; exit 1; }
    # libFuzzer runtime and the sanitizers of both compilers.
    t=$(mktemp -d)
    printf "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n" >"$t/f.cpp"
    clang++-14 -fsanitize=fuzzer,address,undefined "$t/f.cpp" -o "$t/f" || { echo "clang-14 cannot link a fuzzer"; exit 1; }
    "$t/f" -runs=10 >/dev/null 2>&1 || { echo "a trivial fuzzer does not run"; exit 1; }
    printf "int main() { return 0; }\n" >"$t/m.cpp"
    g++ -fsanitize=address,undefined "$t/m.cpp" -o "$t/m" && "$t/m" || { echo "g++ sanitizers do not link"; exit 1; }
    rm -rf "$t"
' || fail "the set-up misses something the build or the tests use"

say "test command from another folder on processors $cpus"
t3=$(now)
status=0
taskset -c "$cpus" chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'cd /tmp && /root/rb/scripts/test.sh' >"$dir/root/test.log" 2>&1 || status=$?
t4=$(now)
tests=$((t4 - t3))

# --- summary ------------------------------------------------------------------
say "the run command installed ${run_mib} MiB"
say "setup first run ${setup_first}s, second run ${setup_second}s"
say "test command ${tests}s on processors $cpus, exit status $status (log: $dir/root/test.log)"
if [ "$status" -ne 0 ]; then
    # The first failing build step says most; otherwise the end of the log.
    if grep -q '^FAILED: ' "$dir/root/test.log"; then
        grep -m 1 -A 15 '^FAILED: ' "$dir/root/test.log"
    else
        tail -n 40 "$dir/root/test.log"
    fi
    fail "the test command"
fi
for notice in "invalid path to external symbolizer" "XDG_RUNTIME_DIR not set"; do
    if grep -q "$notice" "$dir/root/test.log"; then
        fail "the test command printed '$notice'"
    fi
done
say "all good"
