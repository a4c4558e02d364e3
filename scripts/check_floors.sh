#!/usr/bin/env bash
# The house rule, checked from the includes and the tools' link lines: every room of src/
# includes only its own room and rooms on lower floors, only the platform layer includes
# third-party headers, and the tools link no display, sound or text library.
#
#   scripts/check_floors.sh [build-dir]     (QMV_SOURCE_ROOT=dir checks another tree's src/)
#
# Without a build directory only the includes are checked. Every offence is printed; the
# exit status is 1 when there was one.
set -uo pipefail
top=${QMV_SOURCE_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
build=${1:-}
src="$top/src"
failed=0

# The floors from the ground up. The library folder is two rooms: its list-screen files
# (those that draw a list or a track panel) and the model they draw.
floor_of() {
    case $1 in
        platform) echo 0 ;; graphics) echo 1 ;; config) echo 2 ;; model) echo 3 ;; device) echo 4 ;;
        playback) echo 5 ;; screens) echo 6 ;; list_screens) echo 7 ;; app) echo 8 ;; *) echo "" ;;
    esac
}

# The room of a path below src/ ("library/music_list.h" -> list_screens).
room_of() {
    local folder=${1%%/*} name=${1#*/}
    name=${name%.*}
    if [[ $folder == library ]]; then
        case $name in
            list_screens | music_list | folder_browser | track_panels) echo list_screens ;;
            *) echo model ;;
        esac
    else
        echo "$folder"
    fi
}

# What each tool may include: the library's model, the settings and the platform files.
tool_allows() {
    case $1 in
        qmv_probe | qmv_setting) [[ $2 == platform || $2 == config || $2 == model ]] ;;
        qmvctl) [[ $2 == platform ]] ;;
        *) return 1 ;;
    esac
}

offence() {
    echo "check_floors: $*" >&2
    failed=1
}

third_party='^#include <(SDL|gst/|glib|gio/|pango/|cairo|fontconfig/|hb[-.]|png\.h|turbojpeg|jpeglib|EGL/|GLES)'

while IFS= read -r -d '' file; do
    relative=${file#"$src"/}
    folder=${relative%%/*}
    if [[ $folder == tools ]]; then
        tool=$(basename "$relative"); tool=${tool%.*}
        room=tools
    else
        room=$(room_of "$relative")
        floor=$(floor_of "$room")
        if [[ -z $floor ]]; then
            offence "$relative: src/$folder is no room of the house (give it a floor in scripts/check_floors.sh)"
            continue
        fi
    fi
    if [[ $room != platform ]] && grep -Eq "$third_party" "$file"; then
        offence "$relative: $(grep -Em1 "$third_party" "$file"): third-party headers belong to src/platform"
    fi
    while IFS= read -r line; do
        target=$(sed -E 's/^#include "([^"]*)".*/\1/' <<<"$line")
        if [[ ! $target =~ ^[a-z_0-9]+/[a-z_0-9]+\.h$ ]]; then
            offence "$relative: #include \"$target\": a program header is named by its room and file"
            continue
        fi
        target_room=$(room_of "$target")
        target_floor=$(floor_of "$target_room")
        if [[ -z $target_floor ]]; then
            offence "$relative: #include \"$target\": ${target%%/*}/ is no room"
            continue
        fi
        if [[ $room == tools ]]; then
            tool_allows "$tool" "$target_room" ||
                offence "$relative: #include \"$target\": the tool $tool may not include the $target_room room"
            continue
        fi
        [[ $target_room == "$room" ]] && continue
        if ((target_floor >= floor)); then
            offence "$relative: #include \"$target\": $room (floor $floor) may include only lower floors, not $target_room (floor $target_floor)"
        fi
    done < <(grep -E '^#include "' "$file")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# The tools' link lines and the libraries they load: no display, audio or text library, and
# no room above the library's model.
if [[ -n $build && -f $build/build.ninja ]]; then
    forbidden_libraries='SDL2|gstreamer|libgst|pango|cairo|harfbuzz|fontconfig'
    forbidden_rooms='libqmv_(display|language|device|playback|screens|list_screens|app|platform_display|platform_text|platform_media|platform_bus)\.a'
    for tool in qmv-probe qmv-setting qmvctl; do
        link=$(ninja -C "$build" -t commands "$tool" 2>/dev/null | tail -n 1)
        if [[ -z $link ]]; then
            offence "$tool: no link line in $build"
            continue
        fi
        for word in $link; do
            if [[ $word =~ $forbidden_libraries || $word =~ $forbidden_rooms ]]; then
                offence "$tool links $word"
            fi
        done
        if [[ $tool == qmvctl ]]; then
            for word in $link; do
                [[ $word =~ libqmv_[a-z_]+\.a ]] && [[ ! $word =~ libqmv_platform\.a$ ]] && offence "qmvctl links $word"
            done
        fi
        if [[ -x $build/$tool ]] && command -v readelf >/dev/null; then
            while IFS= read -r needed; do
                [[ $needed =~ $forbidden_libraries ]] && offence "$tool loads $needed"
                # TagLib is loaded with the tag reader's module, when a FLAC, Ogg or MP4 file
                # is read: no tool loads it at its start.
                [[ $needed =~ ^libtag ]] && offence "$tool loads $needed"
            done < <(readelf -d "$build/$tool" | sed -nE 's/.*NEEDED.*\[(.*)\].*/\1/p')
        fi
    done
fi

if ((failed)); then
    echo "check_floors: the house rule is broken (see above)" >&2
    exit 1
fi
echo "check_floors: every room includes only lower floors; the tools link only what they use"
