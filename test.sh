#!/bin/sh
# Installs what is missing, builds, and runs every test, headless, on an Xvfb of its own.
set -eu
cd "$(dirname "$0")"

# The build's dependencies (debian/control), the program's own relations (Qt's translations, its
# Wayland plugin), the end-to-end suites' tools (debian/tests/control: X server, window manager,
# Wayland, desktop themes, session bus, screen reader, locales), and lintian.
scripts/install-packages "$(scripts/relations build)" "$(scripts/relations run)" \
    "$(scripts/relations test tst-main)" lintian

# Every stage runs, whatever an earlier one found; the command fails at the end if any did.
failed=
stage() {
    "$@" || failed="$failed
    $*"
}

# Every test is built here: a missing dependency fails the configure.
stage cmake --preset debug -DREQUIRE_ALL_TESTS=ON
stage cmake --build --preset debug --parallel
stage display/xserver ctest --preset debug

# The in-process tests once more, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
stage cmake --preset asan
stage cmake --build --preset asan --parallel --target tst_form
stage ctest --preset asan --tests-regex tst_form

# The Debian package, built here as Debian builds it (the in-process suite runs in the build), from
# the work tree as it stands, and judged by lintian. scripts/on-release builds it in a clean root of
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
