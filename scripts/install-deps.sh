#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build and the tests need.
# Idempotent: does nothing when every package is already installed.
set -euo pipefail

PACKAGES=(
  # build
  build-essential g++ cmake ninja-build pkg-config make
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl ca-certificates
  # fuzzing and sanitizer runs
  clang lld libclang-rt-14-dev
  # test peers and independent readers
  python3 python3-pymodbus python3-serial python3-serial-asyncio socat libmodbus-dev
  python3-openpyxl libxml2-utils unzip
  # benchmark reference: libxml2's parser beside our own
  libxml2-dev
  # the GUI module: Dear ImGui with its SDL2/OpenGL3 back ends, fonts, images, file dialog, URL opener
  libimgui-dev libsdl2-dev libgl-dev libgl1-mesa-dri libstb-dev libdbus-1-dev fonts-dejavu-core
  zenity xdg-utils
  # GUI tests under a virtual X server
  xvfb xauth xdotool x11-utils imagemagick
  # reading texts from the screen in end-to-end GUI tests
  tesseract-ocr tesseract-ocr-eng
)

missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "$p" ] || continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
