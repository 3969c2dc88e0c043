#!/bin/sh
# Installs what is missing, builds a release build, and starts the program.
set -eu
cd "$(dirname "$0")"

scripts/install-packages cmake make g++ qt6-base-dev \
    fonts-liberation fonts-dejavu-core qt6-translations-l10n

cmake --preset release
cmake --build --preset release --parallel
exec build/release/main
