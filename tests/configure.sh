#!/bin/sh
# A plain configure on a machine without the end-to-end tests' build dependencies (pkg-config and
# XTest's headers, hidden here) succeeds, leaves those tests out and says so, a line for each;
# asked to build every test, it fails instead.
# Usage: configure.sh SOURCE-DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "configure: $*" >&2
    exit 1
}

needs="it needs the Debian packages pkgconf, libxcb-xtest0-dev"
mkdir "$work/no-pc-files"
for hidden in "no pkg-config" "no xcb-xtest"; do
    echo "== $hidden"
    rm -rf "$work/build"
    if [ "$hidden" = "no pkg-config" ]; then
        set -- -DPKG_CONFIG_EXECUTABLE="$work/no-pkg-config"
    else
        set --
        export PKG_CONFIG_LIBDIR="$work/no-pc-files"
    fi
    cmake -S "$source" -B "$work/build" "$@" >"$work/out" 2>&1 \
        || { cat "$work/out"; fail "$hidden: configure failed"; }
    ctest --test-dir "$work/build" -N >"$work/tests"
    grep -q 'tst_form' "$work/tests" || { cat "$work/tests"; fail "$hidden: no tst_form"; }
    for test in tst_main tst_desktop tst_stress tst_atspi; do
        if [ "$(grep -c "$test" "$work/out")" -ne 1 ] \
            || ! grep -qx "$test left out: $needs" "$work/out"; then
            cat "$work/out"
            fail "$hidden: not said once that $test was left out"
        fi
        ! grep -q "$test" "$work/tests" || { cat "$work/tests"; fail "$hidden: $test built"; }
        echo "$test left out: $needs"
    done

    rm -rf "$work/build"
    ! cmake -S "$source" -B "$work/build" -DREQUIRE_ALL_TESTS=ON "$@" >"$work/out" 2>&1 \
        || fail "$hidden: configure asked for every test succeeded"
    grep -q "tst_main needs the Debian packages pkgconf, libxcb-xtest0-dev" "$work/out" \
        || { cat "$work/out"; fail "$hidden: failed without saying why"; }
done

