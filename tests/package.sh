#!/bin/sh
# Builds the Debian package from a build tree, checks its control file and contents, unpacks it
# into an empty root, and runs the end-to-end tests on the program as installed there.
# Usage: package.sh BUILD-DIR TST-MAIN
set -eu
build=$1
tst_main=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "package: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(echo "$work"/out/*.deb)
[ -f "$deb" ] || fail "no package built"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-liberation; do
    echo "$depends" | grep -q "\\b$package\\b" || fail "does not depend on $package"
done

dpkg-deb --contents "$deb" | awk '{ print $NF }' | grep -v '/$' | sort >"$work/files"
cat "$work/files"
printf '%s\n' ./usr/bin/orvindel ./usr/libexec/orvindel/main \
    ./usr/share/applications/orvindel.desktop >"$work/expected"
diff "$work/expected" "$work/files" || fail "unexpected contents"

dpkg-deb --extract "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvindel.desktop" || fail "invalid desktop entry"
grep -qx 'Exec=orvindel' "$work/root/usr/share/applications/orvindel.desktop" \
    || fail "the desktop entry does not run the launcher"

# The installed program behaves as the built one.
MAIN="$work/root/usr/bin/orvindel" "$tst_main"
