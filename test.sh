#!/bin/sh
# Installs what is missing, builds, and runs every test, headless, on an Xvfb of its own.
set -eu
cd "$(dirname "$0")"

# The build's dependencies (debian/control), the program's own relations (Qt's translations, its
# Wayland plugin), the end-to-end suites' tools (debian/tests/control: X server, window manager,
# Wayland, desktop themes, session bus, screen reader, locales), lintian and shellcheck.
scripts/install-packages "$(scripts/relations build)" "$(scripts/relations run)" \
    "$(scripts/relations test tst-main)" lintian shellcheck

# Every stage runs, whatever an earlier one found; the command fails at the end if any did. Each
# stage is a command of its own, which stops at its first failure. A passing run prints each
# suite's result and the stages' totals; the builds' words are shown where they fail, and a
# failing suite's whole output.
failed=
stage() {
    command="$*"
    "$@" || failed="$failed
    ${command#quietly }"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
    "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}

# Every test is built here: a missing dependency fails the configure.
stage quietly cmake --preset debug -DREQUIRE_ALL_TESTS=ON
stage quietly cmake --build --preset debug --parallel
stage ctest --preset debug

# The suites again under each face that desktops give as their default (tests/faces), all but the
# long random stream, which tests/faces runs by hand.
stage tests/faces --except tst_stress

# The in-process tests once more, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
stage quietly cmake --preset asan
stage quietly cmake --build --preset asan --parallel --target tst_form
stage ctest --preset asan --tests-regex tst_form

# Every shell script of the project, tracked or not: those whose first line runs sh or bash.
# shellcheck disable=SC2046 # a file name a word: the project's have no spaces
stage shellcheck -x $(git -c safe.directory="$PWD" ls-files --cached --others --exclude-standard \
    | xargs awk 'FNR == 1 && /^#!.*[/ ](ba|da)?sh( |$)/ { print FILENAME } { nextfile }')

# The Debian package, built here from the work tree and judged by lintian.
stage scripts/build-package

if [ -n "$failed" ]; then
    echo "test.sh: these stages failed:$failed" >&2
    exit 1
fi
echo "test.sh: every stage passed"
