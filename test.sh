#!/bin/sh
# Installs what is missing, builds, and runs every test; headless when there is no display.
set -eu
cd "$(dirname "$0")"

scripts/install-packages cmake make g++ qt6-base-dev fonts-liberation \
    xvfb xauth openbox x11-utils xdotool \
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi

cmake --preset debug
cmake --build --preset debug --parallel
tests/xserver ctest --preset debug
