#!/bin/sh
# Start-up, footprint and response figures of the form against two toolkit floors and a display
# floor, on an Xvfb of its own (96 dpi, no window manager), in each environment its users start it
# in. The floors start in the same environment as the form. Each environment is made as a desktop
# makes it, with its packages (installed here where missing) and its environment variables:
#   bare    no desktop: no platform theme, no icon theme beyond Qt's own, no session bus;
#   pt_BR   the same, in Brazilian Portuguese, with Qt's translations;
#   gnome   as GNOME starts a program: Qt's GTK platform theme, the Adwaita icons, a session bus
#           with the accessibility bus behind it;
#   kde     as Plasma starts one: KDE's platform theme, the Breeze style and icons, Plasma's font
#           (Noto Sans), a session bus with the accessibility bus behind it; where the release
#           builds KDE's platform theme for Qt 6;
#   fonts   bare, with nearly 2,000 font faces (Noto): last, as its fonts stay for what follows.
# Prints each environment's table and ratios, then one line of figures for each. With ROUNDS 0,
# only the response and memory figures of the running form.
# The form is the release build, or one built with the CMake options given (-DCMAKE_CXX_FLAGS=-O3, say).
# Usage: bench/run.sh [--in ENVIRONMENT[,ENVIRONMENT...]] [ROUNDS [CMAKE-OPTION...]]
#   bench/run.sh --in bare,pt_BR     leaves the other environments and their packages out
set -eu
cd "$(dirname "$0")/.."
environments="bare pt_BR gnome kde fonts"
if [ "${1:-}" = --in ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--in ENVIRONMENT[,...]] [ROUNDS [CMAKE-OPTION...]]" >&2; exit 2; }
    environments=$(echo "$2" | tr , ' ')
    shift 2
fi
rounds=${1:-15}
[ $# -gt 0 ] && shift

# The build's dependencies, the tests' tools (the X server and the driver), and the bench's own
# (Xlib, for the display floor). Qt's platform themes among the tools load only in their
# desktops' environments.
scripts/install-packages "$(scripts/relations build)" "$(scripts/relations test tst-main)" \
    "$(scripts/relations bench)"
if [ $# -gt 0 ]; then
    cmake -S . -B build/bench-main -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build build/bench-main --parallel --target main >/dev/null
    main=$PWD/build/bench-main/main
    echo "form built with: $*"
else
    cmake --preset release >/dev/null
    cmake --build --preset release --parallel >/dev/null
    main=$PWD/build/release/main
fi
cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --parallel >/dev/null
. /etc/os-release

failed=
figures=$(mktemp)
trap 'rm -f "$figures" "$figures.out"' EXIT
for environment in $environments; do
    # What the environment installs, what it sets, and whether it has a session bus.
    lang=C.UTF-8
    variables=
    bus=
    case $environment in
    bare) packages= ;;
    pt_BR)
        packages="locales-all qt6-translations-l10n"
        lang=pt_BR.UTF-8
        ;;
    gnome)
        packages="qt6-gtk-platformtheme adwaita-icon-theme at-spi2-core dbus-daemon"
        variables="XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome DESKTOP_SESSION=gnome"
        bus=yes
        ;;
    kde)
        # Debian 12's is built for Qt 5 only.
        version=$(apt-cache show --no-all-versions plasma-integration 2>/dev/null \
            | sed -n 's/^Version: //p')
        if [ -z "$version" ] || dpkg --compare-versions "$version" lt 6; then
            echo "== kde: left out: Debian $VERSION_ID builds KDE's platform theme for Qt 5" \
                "only (plasma-integration ${version:-none})"
            echo
            continue
        fi
        packages="plasma-integration kde-style-breeze breeze-icon-theme fonts-noto-core"
        packages="$packages at-spi2-core dbus-daemon"
        variables="XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE DESKTOP_SESSION=plasma"
        variables="$variables KDE_FULL_SESSION=true KDE_SESSION_VERSION=6"
        bus=yes
        ;;
    fonts) packages="fonts-noto-core fonts-noto-extra" ;;
    *)
        echo "bench: no environment $environment (bare, pt_BR, gnome, kde, fonts)" >&2
        exit 2
        ;;
    esac
    # shellcheck disable=SC2086
    [ -z "$packages" ] || scripts/install-packages $packages >/dev/null
    faces=$(fc-list | wc -l)
    echo "== $environment: Debian $VERSION_ID, LANG=$lang${variables:+ $variables}," \
        "${bus:+a session bus, }$faces font faces"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
    # On an X server of its own with no window manager, and a runtime directory of its own. A
    # desktop's session bus is one of the environment's own, ended with it; elsewhere none is
    # started: all the candidates start alike, and leave nothing behind. What the caller's own
    # desktop session set is left out.
    set -- env -u XDG_RUNTIME_DIR -u LANGUAGE -u LC_ALL -u XDG_CURRENT_DESKTOP \
        -u XDG_SESSION_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u KDE_SESSION_VERSION \
        -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE -u QT_QPA_PLATFORM
    # shellcheck disable=SC2086
    set -- "$@" LANG=$lang $variables
    if [ -n "$bus" ]; then
        set -- "$@" dbus-run-session --
    else
        set -- "$@" DBUS_SESSION_BUS_ADDRESS=disabled:
    fi
    floors=$PWD/build/bench
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    "$@" display/xserver --bare sh -c '"$1" --describe && shift && exec "$@"' sh "$floors/floor_qt" \
        "$floors/bench" "$main" "$floors/floor_qt" "$floors/floor_form" "$floors/floor_x11" \
        "$rounds" >"$figures.out" 2>&1 || failed="$failed $environment"
    cat "$figures.out"
    sed -n "s/^figures: /$environment /p" "$figures.out" >>"$figures"
    echo
done
if [ -s "$figures" ]; then
    echo "Debian $VERSION_ID, each environment's figures (medians), budgets:" \
        "paint/form <= 1.10, pss/toolkit <= 1.10, box/toolkit-paint <= 1.00 (each beyond its" \
        "spread), growth <= Qt's" \
        "pixmap cache limit and a fifth, + 1 MiB, then (over as many boxes again) <= 1 MiB"
    cat "$figures"
fi
[ -z "$failed" ] || { echo "bench: over budget or failed in:$failed (see each one's last line)" >&2; exit 1; }
