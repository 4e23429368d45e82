#!/bin/sh
# Takes screenshots of the main window with its menu open and of dialog 144
# on a virtual X server, for a person to look at.
#   tests/win/screenshot.sh <build folder> <output folder>
set -eu
build=${1:?build folder}
out=${2:?output folder}
mkdir -p "$out"
xvfb-run -a -s '-screen 0 1280x1024x24' "$build/tests/win/win_screenshot" "$out"
ls -l "$out"
