#!/bin/sh
# Installs what is missing, builds, and runs every test, headless, on an Xvfb of its own.
set -eu
cd "$(dirname "$0")"

scripts/install-packages cmake make g++ pkg-config qt6-base-dev libxcb-xtest0-dev fonts-liberation \
    xvfb xauth openbox x11-utils x11-xserver-utils xdotool strace dpkg-dev file desktop-file-utils \
    dbus-daemon dbus-bin dbus-x11 at-spi2-core python3-pyatspi \
    weston xwayland qt6-wayland qt6-gtk-platformtheme

cmake --preset debug
cmake --build --preset debug --parallel
tests/xserver ctest --preset debug

# The in-process tests once more, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
cmake --preset asan
cmake --build --preset asan --parallel --target tst_form
ctest --preset asan --tests-regex tst_form
