#!/usr/bin/env bash
# Installs the distribution packages that building, running and testing Ondrelis need.
# Idempotent: packages already present are left alone and nothing is fetched twice.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config openssl python3 python3-pip curl ccache patch
  # clang with its libFuzzer runtime, for the fuzz targets
  clang-14 libclang-rt-14-dev
  # the code style (.clang-format)
  clang-format-14
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev zlib1g-dev
  libx11-dev libx11-xcb-dev libxext-dev libxtst-dev libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev
  libxkbcommon-dev libgl-dev
  # fonts: the text face and the icons
  fonts-inter fonts-materialdesignicons-webfont
  # desktop session for running the app and its tests
  xvfb xauth x11-utils xdotool dbus dbus-x11 gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils trayer espeak-ng sox imagemagick
  # a terminal and a compositing manager, for the paste and the pill on such desktops
  xterm xcompmgr
  # a GTK app and a window manager, for measuring the wait before the paste
  zenity openbox
  # a second speech synthesiser, for the speech benchmark's voices
  flite
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm fetches the speech engine's source; a machine with Node.js from elsewhere already has it.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
