#!/usr/bin/env bash
# Installs what is missing, builds QMV and starts it: on the user's music when the folder
# setting or the default music folder holds any, otherwise on the demo library
# (scripts/start.sh decides).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" "$top/build/release"
exec bash "$top/scripts/start.sh" "$top/build/release" "$@"
