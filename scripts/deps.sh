#!/usr/bin/env bash
# Installs the Debian packages that building, the demo and the tests need,
# only those that are missing (one apt-get update first). Needs root or sudo.
set -euo pipefail

pkgs=(
  cmake g++ make pkg-config python3
  libsdl1.2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps imagemagick
  # SDL 2, under the SDL 1.2 interface that scripts/sdl12_compat.sh unpacks
  libsdl2-2.0-0
  # rendering with no display server, and pictures
  libegl-dev libegl-mesa0 libpng-dev
  # text over the picture (labels): FreeType and the DejaVu Sans font
  libfreetype-dev fonts-dejavu-core
  # vorn-view: mesh files and its command line; real meshes for its tests
  libassimp-dev libcli11-dev nlohmann-json3-dev glmark2-data assimp-testmodels
  # vorn-view: compressed binary PCD (LZF)
  liblzf-dev
  # fuzzing (libFuzzer)
  clang libclang-rt-14-dev
  # a window manager for the tests of maximising, tiling and destroyed windows
  openbox
  # the Python module (python/) and its tests
  pybind11-dev python3-dev python3-numpy python3-pytest
  # scripts/lint.sh
  cppcheck clang-tidy
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
