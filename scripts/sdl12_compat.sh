#!/usr/bin/env bash
# Unpacks the SDL 1.2 interface on top of SDL 2 (Debian's libsdl1.2-compat)
# into build/sdl12-compat, without installing it (it replaces SDL 1.2.15 on
# the system), and prints the folder that holds its libSDL-1.2.so.0:
#
#   LD_LIBRARY_PATH=$(bash scripts/sdl12_compat.sh) build/plain/main
#
# It loads SDL 2 at run time (libsdl2-2.0-0, from scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$PWD/build/sdl12-compat
find_lib() {
    [ -d "$dir/root" ] && find "$dir/root" -name libSDL-1.2.so.0 -printf '%h\n' | head -n1
    return 0
}

lib=$(find_lib)
if [ -z "$lib" ]; then
    mkdir -p "$dir"
    rm -f "$dir"/libsdl1.2-compat_*.deb
    # apt-get download needs the package lists; fetch them once if missing.
    if ! (cd "$dir" && apt-get download libsdl1.2-compat) >"$dir/download.log" 2>&1; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update >>"$dir/download.log" 2>&1
        (cd "$dir" && apt-get download libsdl1.2-compat) >>"$dir/download.log" 2>&1 ||
            { cat "$dir/download.log" >&2; exit 1; }
    fi
    dpkg-deb -x "$dir"/libsdl1.2-compat_*.deb "$dir/root"
    lib=$(find_lib)
    [ -n "$lib" ] || { echo "libsdl1.2-compat holds no libSDL-1.2.so.0" >&2; exit 1; }
fi
echo "$lib"
