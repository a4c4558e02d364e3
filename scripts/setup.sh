#!/usr/bin/env bash
# Installs every Debian package QMV needs to build, run and test. Idempotent: when all
# packages are present it only checks and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libpango1.0-dev libcairo2-dev libglib2.0-dev libturbojpeg0-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  libtag1-dev  # tags, length and pictures of FLAC, Ogg, Opus and MP4 files
  libgdk-pixbuf-2.0-dev  # for the cover benchmark only, as a yardstick
  libegl-dev libgles-dev  # EGL's headers for the GL loader (the libraries are loaded at run time)
  # run: base and good decode Vorbis, Opus, FLAC and WAVE; libav WMA, AAC and the rarer
  # WAVE codecs
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-alsa
  libgles1 libegl1 libegl-mesa0 libgl1-mesa-dri libwayland-egl1 fonts-wine fonts-wqy-microhei
  fonts-symbola  # symbols beyond 16 bits (musical symbols, emoji) for the text fallback
  # tests
  xvfb xauth xdotool x11-apps dbus python3-dbusmock playerctl lame ffmpeg python3-mutagen
  flac vorbis-tools opus-tools  # the encoders of the FLAC, Vorbis and Opus fixtures
  locales  # the locale sources a clock test builds a 12-hour locale from (localedef)
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer)
)

# The headset-jack tests make a virtual input device through the kernel's uinput module:
# loaded here where the kernel has it as a module and we may load it (without it those
# tests say so and skip).
if [ ! -e /dev/uinput ] && [ "$(id -u)" -eq 0 ] && command -v modprobe >/dev/null; then
  modprobe uinput 2>/dev/null || true
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
