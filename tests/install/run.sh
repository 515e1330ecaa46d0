#!/usr/bin/env bash
# The installed library as an outside project sees it.
#
#   run.sh build SOURCE_DIR WORK_DIR CMAKE CXX
#       builds the library alone, static and shared, installs each into a
#       folder of WORK_DIR, checks what was installed, and builds
#       tests/install/hello.cpp against them: against the static library with
#       CMake's find_package(vorn) and with a Makefile using pkg-config,
#       against the shared one with find_package(vorn).
#   run.sh run WORK_DIR XCLOSE
#       runs the three programs on $DISPLAY: each must show its orange triangle
#       on screen and exit with status 0 when its window is closed.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# install_vorn SOURCE WORK CMAKE CXX PREFIX SHARED: builds the library, shared
# if SHARED is ON and static if OFF, and installs it into PREFIX, which is not
# the configured prefix: the installed files must find their own place.
install_vorn() {
    local src=$1 work=$2 cmake=$3 cxx=$4 prefix=$5 shared=$6
    local dir
    dir=$work/vorn-$(basename "$prefix")
    # vorn-view comes with the shared library only: it is the build where
    # the program must find the library from where both are installed.
    # Unoptimised (a Debug build with no flags): what is checked is the
    # package, and this build takes a quarter of a Release one's time.
    "$cmake" -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_CXX_COMPILER="$cxx" \
        -DBUILD_SHARED_LIBS="$shared" -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_DEMO=OFF \
        -DVORN_BUILD_BENCH=OFF -DVORN_BUILD_VIEW="$shared" >"$dir.log" || { cat "$dir.log"; fail "configure vorn"; }
    "$cmake" --build "$dir" -j2 >>"$dir.log" || { cat "$dir.log"; fail "build vorn"; }
    "$cmake" --install "$dir" --prefix "$prefix" >>"$dir.log" || { cat "$dir.log"; fail "install vorn"; }

    local lib=libOpenGL_lib.a f
    [ "$shared" = ON ] && lib=libOpenGL_lib.so
    for f in include/vorn/OpenGL_lib.h lib/$lib lib/cmake/vorn/vornConfig.cmake \
        lib/cmake/vorn/vornConfigVersion.cmake lib/cmake/vorn/vornTargets.cmake lib/pkgconfig/vorn.pc; do
        [ -e "$prefix/$f" ] || fail "not installed: $f"
    done
    [ -z "$(find "$prefix" -name canvas_detail.h)" ] || fail "the internal canvas_detail.h was installed"
    # vorn-view beside the library, runnable from there.
    if [ "$shared" = ON ]; then
        "$prefix/bin/vorn-view" --version >/dev/null || fail "vorn-view not installed or does not run"
    fi
}

# build_with_cmake SOURCE CMAKE CXX PREFIX DIR: builds hello.cpp with CMake's
# find_package(vorn) into DIR. The project names neither SDL nor OpenGL: the
# package must bring them.
build_with_cmake() {
    local src=$1 cmake=$2 cxx=$3 prefix=$4 dir=$5
    "$cmake" -S "$src/tests/install" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" >"$dir.log" || { cat "$dir.log"; fail "find_package(vorn) in $prefix"; }
    "$cmake" --build "$dir" >>"$dir.log" || { cat "$dir.log"; fail "CMake build against $prefix"; }
}

build() {
    local src=$1 work=$2 cmake=$3 cxx=$4
    rm -rf "$work"
    mkdir -p "$work"

    install_vorn "$src" "$work" "$cmake" "$cxx" "$work/static" OFF
    build_with_cmake "$src" "$cmake" "$cxx" "$work/static" "$work/app-cmake"
    mkdir -p "$work/app-make"
    PKG_CONFIG_PATH="$work/static/lib/pkgconfig" make -C "$src/tests/install" OUT="$work/app-make" \
        CXX="$cxx" >"$work/app-make.log" 2>&1 || { cat "$work/app-make.log"; fail "pkg-config build"; }

    # A shared library's package finds no dependencies of its own.
    install_vorn "$src" "$work" "$cmake" "$cxx" "$work/shared" ON
    build_with_cmake "$src" "$cmake" "$cxx" "$work/shared" "$work/app-cmake-shared"
    mkdir -p "$work/app-make-shared"
    PKG_CONFIG_PATH="$work/shared/lib/pkgconfig" make -C "$src/tests/install" OUT="$work/app-make-shared" \
        CXX="$cxx" >"$work/app-make-shared.log" 2>&1 || { cat "$work/app-make-shared.log"; fail "pkg-config build (shared)"; }
    echo "built hello against $work/static and $work/shared (CMake, pkg-config)"
}

# "R G B" of one pixel of a PNG.
pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Runs one program, waits for its triangle on screen, closes its window.
show_and_close() {
    local app=$1 xclose=$2 shot=$3
    local class="vorn_install_$$"
    SDL_VIDEO_X11_WMCLASS=$class "$app" &
    local pid=$!
    local win
    win=$(timeout 10 xdotool search --sync --onlyvisible --classname "^$class\$" | head -n1) || true
    [ -n "$win" ] || { kill "$pid" 2>/dev/null; fail "$app: no window appeared"; }

    # The first frame is drawn unlit, (255, 128, 0) at the centre; a later
    # lit frame is (255, 141, 0). The corner stays black.
    local centre="" corner="" ok=""
    for _ in $(seq 50); do
        if import -window "$win" "png:$shot" 2>/dev/null; then
            centre=$(pixel "$shot" 80 60)
            corner=$(pixel "$shot" 2 2)
            read -r r g b <<<"$centre"
            if [ "$r" -ge 240 ] && [ "$g" -ge 110 ] && [ "$g" -le 160 ] && [ "$b" -le 20 ] &&
                [ "$corner" = "0 0 0" ]; then
                ok=1
                break
            fi
        fi
        sleep 0.1
    done
    "$xclose" "$win"
    local status=0
    wait "$pid" || status=$?
    [ -n "$ok" ] || fail "$app: centre ($centre), corner ($corner); expected an orange triangle on black, see $shot"
    [ "$status" -eq 0 ] || fail "$app: exit status $status after its window was closed"
    rm -f "$shot"
    echo "ok: $app showed its triangle and exited with 0"
}

run() {
    local work=$1 xclose=$2
    [ -n "${DISPLAY:-}" ] || fail "DISPLAY is not set"
    show_and_close "$work/app-cmake/hello" "$xclose" "$work/hello-cmake.png"
    show_and_close "$work/app-make/hello" "$xclose" "$work/hello-make.png"
    show_and_close "$work/app-cmake-shared/hello" "$xclose" "$work/hello-cmake-shared.png"
}

case "${1:-}" in
build) shift; build "$@" ;;
run) shift; run "$@" ;;
*) echo "usage: run.sh build SOURCE_DIR WORK_DIR CMAKE CXX | run WORK_DIR XCLOSE" >&2; exit 2 ;;
esac
