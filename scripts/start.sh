#!/usr/bin/env bash
# Starts a built QMV on the user's music, or on the demo library when there is none:
#
#   bash scripts/start.sh BUILD_DIR [ARGS...]
#
# - A folder setting ("LastFolder" in the settings hive) that is set is the user's choice and
#   is kept, whatever it holds.
# - Otherwise, when the default music folder (what the program itself would choose: a
#   storage card, else XDG_MUSIC_DIR, else ~/Music) holds any music file, QMV starts there.
# - Otherwise the demo library is made (once) in $XDG_DATA_HOME/qmv/demo (default
#   ~/.local/share/qmv/demo) and becomes the folder setting; the hive's other values stay.
# The program has no command-line configuration, so the setting is the way to tell it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: start.sh BUILD_DIR [ARGS...]}" && pwd)
shift
setting="$build/qmv-setting"

# The setting MoreFormats (on unless the hive holds it with a low byte of 0) adds FLAC,
# Ogg, Opus and AAC files to the four formats the library always takes.
more_formats() {
  local hive
  hive=$("$setting" hive 2>/dev/null) || return 0
  ! grep -Eiq '^"MoreFormats"=(hex\(4\):00|dword:[0-9a-f]{6}00)$' "$hive" 2>/dev/null
}

# True when the folder (a host path) holds a music file in it or in a subfolder the library
# scan walks: names beginning with "." are hidden below the music root.
has_music() {
  [ -d "$1" ] || return 1
  local names=(-iname '*.mp3' -o -iname '*.mp2' -o -iname '*.wav' -o -iname '*.wma')
  if more_formats; then
    names+=(-o -iname '*.flac' -o -iname '*.ogg' -o -iname '*.oga' -o -iname '*.opus' -o -iname '*.m4a'
            -o -iname '*.aac')
  fi
  [ -n "$(find "$1" -mindepth 1 \( -type d -name '.*' -prune \) -o -type f \
      \( "${names[@]}" \) -print -quit 2>/dev/null)" ]
}

last=$("$setting" get LastFolder 2>/dev/null || true)
if [ -n "$last" ]; then
  folder=$("$setting" host-path "$last" 2>/dev/null || true)
  if [ "$folder" = / ] || has_music "$folder"; then  # the whole device is not searched
    echo "QMV: starting on $folder (the folder setting)"
  else
    echo "QMV: the folder setting $last holds no music; pick a folder in the folder browser," \
         "or remove \"LastFolder\" from $("$setting" hive) to start on the demo library"
  fi
  exec "$build/qmv" "$@"
fi

folder=$("$setting" music-folder 2>/dev/null || true)
if [ -n "$folder" ] && [ "$folder" != / ] && has_music "$folder"; then
  echo "QMV: starting on your music in $folder"
  exec "$build/qmv" "$@"
fi

data=${XDG_DATA_HOME:-}
case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
demo="$data/qmv/demo"
echo "QMV: no music found${folder:+ in $folder}; starting on the demo library in $demo"
/usr/bin/python3 "$top/scripts/make_demo_library.py" "$demo"
if device=$("$setting" device-path "$demo"); then
  "$setting" default LastFolder "$device" >/dev/null
else
  echo "QMV: the demo library lies outside the device root (QMV_ROOT); starting without it"
fi
exec "$build/qmv" "$@"
