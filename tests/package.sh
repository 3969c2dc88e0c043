#!/bin/sh
# Builds the Debian package from a release build and judges it as Debian does: control file and
# contents, lintian, hardening, desktop entry, AppStream metadata, manual page and icon. Then it
# unpacks the package into an empty root and runs the end-to-end tests on the program there.
# Usage: package.sh SOURCE-DIR TST-MAIN
set -eu
source=$1
tst_main=$2
work=$(mktemp -d)
program=
trap '[ -n "$program" ] && kill $program 2>/dev/null; rm -rf "$work"' EXIT

fail() {
    echo "package: $*" >&2
    exit 1
}

{ cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    && cmake --build "$work/build" --parallel; } >"$work/build.log" 2>&1 \
    || { cat "$work/build.log"; fail "release build failed"; }
cpack -G DEB --config "$work/build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(echo "$work"/out/*.deb)
[ -f "$deb" ] || fail "no package built"

# The hardening flags that configure applied, as this architecture has them.
applied=$(sed -n 's/^-- Hardening: //p' "$work/build.log")
echo "Hardening flags applied: $applied"
arch=$(dpkg --print-architecture)
set -- -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2 -Wl,-z,relro \
    -Wl,-z,now
case $arch in
amd64 | i386) set -- "$@" -fcf-protection ;;
arm64) set -- "$@" -mbranch-protection=standard ;;
esac
for flag in "$@"; do
    case " $applied " in
    *" $flag "*) ;;
    *) fail "hardening flag $flag not applied on $arch" ;;
    esac
done

# A dependency on the package that holds each Qt library on this system, whatever its name here.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
set --
for library in libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6; do
    owner=$(dpkg -S "*/$library" | sed -n '1s/[:,].*//p')
    [ -n "$owner" ] || fail "no package holds $library"
    set -- "$@" "$owner"
done
for package in "$@" qt6-qpa-plugins fonts-liberation; do
    echo "$depends" | grep -Eq "(^|, )$package( |,|$)" || fail "does not depend on $package"
done
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "Recommends: $recommends"
[ "$recommends" = qt6-translations-l10n ] || fail "does not recommend Qt's translations"

id=org.orvindel.orvindel
dpkg-deb --contents "$deb" | awk '{ print $NF }' | grep -v '/$' | sort >"$work/files"
cat "$work/files"
sort >"$work/expected" <<EOF
./usr/bin/orvindel
./usr/libexec/orvindel/main
./usr/share/applications/$id.desktop
./usr/share/doc/orvindel/changelog.gz
./usr/share/doc/orvindel/copyright
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/man/man1/orvindel.1.gz
./usr/share/metainfo/$id.metainfo.xml
EOF
diff "$work/expected" "$work/files" || fail "unexpected contents"

# lintian: no error, no warning.
lintian --pedantic --info "$deb" >"$work/lintian" 2>&1 || true
echo "lintian:"
cat "$work/lintian"
! grep -q '^[EW]:' "$work/lintian" || fail "lintian reports errors or warnings"

dpkg-deb --extract "$deb" "$work/root"
root=$work/root

# Debian's hardening on the installed executable. Stack clash protection is unknown where no
# function has a large frame. Control flow integrity (x86) and branch protection (ARM) need every
# object linked in to carry the note for it: where the C library's start files lack it, the linker
# drops it from every program.
hardening-check "$root/usr/libexec/orvindel/main" | tee "$work/hardening"
set -- "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"
case $arch in
amd64 | i386) check=Control.flow.integrity note='x86 feature:.*IBT.*SHSTK' ;;
arm64) check=Branch.Protection note='AArch64 feature:.*BTI.*PAC' ;;
*) check= note= ;;
esac
if [ -n "$check" ] && grep -qi "^ $check:" "$work/hardening"; then
    marked=yes
    for start in Scrt1.o crti.o crtn.o; do
        readelf -n "$(g++ -print-file-name=$start)" | grep -q "$note" || marked=no
    done
    echo "C library start files with the note for $check: $marked"
    [ "$marked" = yes ] && set -- "$@" "$check"
fi
for check in "$@"; do
    grep -qi "^ $check: yes" "$work/hardening" || fail "hardening: $check"
done
grep -Eq "^ Stack clash protection: (yes|unknown)" "$work/hardening" || fail "hardening: stack clash"

desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "invalid desktop entry"
grep -qx 'Exec=orvindel' "$desktop" || fail "the desktop entry does not run the launcher"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon named $icon"

appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml" \
    | tee "$work/appstream"
! grep -Eq '^[EW]:' "$work/appstream" || fail "AppStream metadata has errors or warnings"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$root/usr/share/metainfo/$id.metainfo.xml" || fail "AppStream does not launch $id.desktop"

# The manual page renders, without a word from groff.
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/orvindel.1.gz" >"$work/man" \
    2>"$work/man.err" || fail "man failed"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "the manual page has faults"; }
grep -q 'orvindel - form for entering an equipment record' "$work/man" || fail "no manual page"

# The window tells the desktop that it belongs to this entry.
"$root/usr/bin/orvindel" &
program=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Orvindel$' | head -n 1)
class=$(xprop -id "$window" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
echo "WM_CLASS: $(xprop -id "$window" WM_CLASS)"
kill $program
wait $program 2>/dev/null || true
program=
grep -qx "StartupWMClass=$class" "$desktop" || fail "window class $class is not the entry's"

# The installed program behaves as the built one.
MAIN="$root/usr/bin/orvindel" "$tst_main"
