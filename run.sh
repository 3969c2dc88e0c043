#!/bin/sh
# Installs what is missing, builds a release build, and starts the program.
set -eu
cd "$(dirname "$0")"

scripts/install-packages "$(scripts/relations build)" "$(scripts/relations run)"

cmake --preset release
cmake --build --preset release --parallel
exec build/release/main
