#!/bin/sh
# Start-up, footprint and response figures of the form against two toolkit floors and a display
# floor, on an Xvfb of its own (96 dpi, no window manager). Prints a table and the ratios; with
# ROUNDS 0, only the response and memory figures of the running form.
# The form is the release build, or one built with the CMake options given (-DCMAKE_CXX_FLAGS=-O3, say).
# All the candidates run in the locale that LANG names (made here if missing), with Qt's
# translations installed: LANG=pt_BR.UTF-8 bench/run.sh weighs the form as a Brazilian desktop
# starts it.
# Usage: bench/run.sh [ROUNDS [CMAKE-OPTION...]]
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-15}
[ $# -gt 0 ] && shift

scripts/install-packages cmake make g++ qt6-base-dev fonts-liberation \
    libx11-dev libxcb-xtest0-dev pkgconf xvfb qt6-translations-l10n locales
[ -z "${LANG:-}" ] || scripts/make-locales "$LANG"
if [ $# -gt 0 ]; then
    cmake -S . -B build/bench-main -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build build/bench-main --parallel --target main >/dev/null
    main=$PWD/build/bench-main/main
    echo "form built with: $*"
else
    cmake --preset release >/dev/null
    cmake --build --preset release --parallel >/dev/null
    main=$PWD/build/release/main
fi
cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --parallel >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; LANG=${LANG:-}"
# On an X server of its own with no window manager, and a runtime directory of its own. No session
# bus, and none started: all the candidates start alike, and leave nothing behind.
env -u XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS=disabled: tests/xserver --bare \
    build/bench/bench "$main" "$PWD/build/bench/floor_qt" "$PWD/build/bench/floor_form" \
    "$PWD/build/bench/floor_x11" "$rounds"
