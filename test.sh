#!/bin/sh
# Installs what is missing, builds, and runs every test, headless, on an Xvfb of its own.
set -eu
cd "$(dirname "$0")"

# Build and fonts (Liberation Sans stands in for Arial, DejaVu Sans is the toolkit's default);
# Qt's translations and the locales the tests run in; X server, window manager and tools to drive
# it; Wayland, desktop theme and session bus; screen reader; Debian's package tools.
scripts/install-packages cmake make g++ pkgconf qt6-base-dev \
    libxcb-xtest0-dev fonts-liberation fonts-dejavu-core qt6-translations-l10n locales \
    xvfb xauth openbox x11-utils x11-xserver-utils strace fontconfig \
    weston xwayland qt6-wayland qt6-gtk-platformtheme dbus-daemon dbus-bin dbus-x11 \
    at-spi2-core python3-pyatspi \
    dpkg-dev debhelper lintian
# KDE's Breeze style and platform theme, where the release builds them for Qt 6 (Debian 13 on; on
# Debian 12 they are Qt 5 builds): the form is tested under them as well.
if apt-cache depends kde-style-breeze 2>/dev/null | grep -q 'libqt6'; then
    scripts/install-packages kde-style-breeze plasma-integration
fi

scripts/make-locales en_US.UTF-8 pt_BR.UTF-8 de_DE.UTF-8 ar_EG.UTF-8

# Every stage runs, whatever an earlier one found; the command fails at the end if any did.
failed=
stage() {
    "$@" || failed="$failed
    $*"
}

# Every test is built here: a missing dependency fails the configure.
stage cmake --preset debug -DREQUIRE_ALL_TESTS=ON
stage cmake --build --preset debug --parallel
stage tests/xserver ctest --preset debug

# The in-process tests once more, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
stage cmake --preset asan
stage cmake --build --preset asan --parallel --target tst_form
stage ctest --preset asan --tests-regex tst_form

# The Debian package, built here as Debian builds it (the in-process suite runs in the build), from
# the work tree as it stands, and judged by lintian. tests/on-release builds it in a clean root of
# a release and tests it as installed.
package() {
    dir=$(mktemp -d)
    mkdir "$dir/orvindel"
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$dir/orvindel"
    if (cd "$dir/orvindel" && dpkg-buildpackage -us -uc) >"$dir/build.log" 2>&1; then
        lintian --pedantic --info --fail-on=error,warning "$dir"/orvindel_*.changes
    else
        tail -n 50 "$dir/build.log"
        echo "dpkg-buildpackage failed" >&2
        false
    fi || { rm -rf "$dir"; return 1; }
    rm -rf "$dir"
}
stage package

if [ -n "$failed" ]; then
    echo "test.sh: these stages failed:$failed" >&2
    exit 1
fi
