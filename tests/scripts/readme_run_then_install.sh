#!/usr/bin/env bash
# The README's first minutes on a clean copy of the checkout: its run command
# (`bash scripts/run.sh`: set-up, build, start), QMV closed again through qmvctl, then its
# install command (`cmake --install build/release`, here into a temporary prefix). Every
# file the install promises must be there.
#
#   bash readme_run_then_install.sh SOURCE_DIR
set -euo pipefail
source=$(cd "${1:?usage: readme_run_then_install.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qmv-readme.XXXXXX")
qmv_pid=
cleanup() {
  [ -n "$qmv_pid" ] && kill "$qmv_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A clean checkout: the tracked files as they stand in the working tree, no build trees.
checkout="$work/checkout"
mkdir -p "$checkout"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$checkout")
else
  tar -C "$source" --exclude=./build -cf - . | tar -C "$checkout" -xf -
fi

# A user of our own: the home, the settings, the sockets and one track in ~/Music, so that
# the run command starts on that music instead of making the demo library.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
export QMV_DISPLAY=offscreen QMV_AUDIO_SINK="fakesink sync=true"
unset QMV_ROOT QMV_HOME QMV_CONFIG
mkdir -p "$HOME/Music/Album" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# One second of silence as 8-bit PCM at 8000 Hz.
{ printf 'RIFF'; printf '\x64\x1f\x00\x00'; printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00';
  printf 'data\x40\x1f\x00\x00'; head -c 8000 /dev/zero | tr '\0' '\200'; } >"$HOME/Music/Album/silence.wav"

cd "$checkout"
bash scripts/run.sh >"$work/run.log" 2>&1 &
qmv_pid=$!
ctl="$checkout/build/release/qmvctl"
for _ in $(seq 1 1200); do  # the build comes first: up to ten minutes
  if [ -x "$ctl" ] && "$ctl" find >/dev/null 2>&1; then break; fi
  if ! kill -0 "$qmv_pid" 2>/dev/null; then
    echo "the run command ended before QMV answered:"; cat "$work/run.log"; exit 1
  fi
  sleep 0.5
done
"$ctl" find >/dev/null 2>&1 || { echo "QMV did not answer"; cat "$work/run.log"; exit 1; }
"$ctl" close
for _ in $(seq 1 100); do kill -0 "$qmv_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$qmv_pid" 2>/dev/null; then echo "QMV did not close"; exit 1; fi
wait "$qmv_pid" || { echo "the run command failed:"; cat "$work/run.log"; exit 1; }
qmv_pid=

prefix="$work/prefix"
cmake --install build/release --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
status=0
for file in bin/qmv bin/qmvctl bin/qmv-probe bin/qmv-setting lib/qmv/qmv-taglib.so share/qmv/gfx/pplay.png share/qmv/gfx1/pplay.png \
            share/applications/qmv.desktop share/icons/hicolor/256x256/apps/qmv.png; do
  [ -s "$prefix/$file" ] || { echo "not installed: $file"; status=1; }
done
exit $status
