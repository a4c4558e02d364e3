#!/usr/bin/env bash
# The floor check fails, naming the file and the include, on a tree where a room includes
# a higher one, where a room outside the platform includes a third-party header, and where
# src/ holds a folder that is no room.
set -u
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/device" "$tree/src/graphics" "$tree/src/widgets" "$tree/src/tools"
echo '#include "app/main_window.h"' >"$tree/src/device/power.cpp"
echo '#include <SDL.h>' >"$tree/src/graphics/display.cpp"
echo '#include "screens/layout.h"' >"$tree/src/tools/qmv_setting.cpp"
: >"$tree/src/widgets/button.cpp"
if QMV_SOURCE_ROOT=$tree bash "$script" 2>"$tree/report"; then
    echo "the check passed a broken tree"
    exit 1
fi
status=0
for expected in 'device/power.cpp: #include "app/main_window.h"' 'graphics/display.cpp: #include <SDL.h>' \
    'tools/qmv_setting.cpp: #include "screens/layout.h"' 'src/widgets is no room'; do
    grep -qF "$expected" "$tree/report" || { echo "not reported: $expected"; status=1; }
done
cat "$tree/report"
exit $status
