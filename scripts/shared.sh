# shellcheck shell=sh
# What the project's scripts share, each written once here. A script sources it after set -eu:
#   . "$(dirname "$0")/shared.sh"               from scripts/
#   . "$(dirname "$0")/../scripts/shared.sh"    from the project's other folders
# It sets project, the top of the work tree the script is in, and script, the script's name
# (with its folder, outside scripts/), which begins each line it ends with.

project=$(cd "$(dirname "$0")/.." && pwd)
script=${0##*/}
case $0 in
*scripts/*) ;;
*/*/*) script=$(basename "$(dirname "$0")")/$script ;;
*/*) script=${0#./} ;;
esac

# Ends the script with status 1, in one line that says what failed.
fail() {
    echo "$script: $*" >&2
    exit 1
}

# Ends the script with status 2, giving its usage as its header does, from "# Usage:" on.
usage() {
    sed -n '/^# Usage:/,${/^#/!q;s/^# \{0,1\}//p;}' "$0" >&2
    exit 2
}

# Ends the script, saying so, where it does not run as root.
need_root() {
    [ "$(id -u)" -eq 0 ] || fail "needs root"
}

# Runs FUNCTION as the script ends, however it ends: an interrupt or a TERM ends it with the
# status a shell gives them (130, 143), through FUNCTION too.
on_exit() {
    # shellcheck disable=SC2064 # the function's name, as given
    trap "$1" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# A Debian release's number (12 for bookworm), from Debian's own table of its releases
# (distro-info-data); empty for one it gives none (sid).
release_number() {
    awk -F , -v suite="$1" '$3 == suite { print $1 }' /usr/share/distro-info/debian.csv
}

# The project's address, as debian/control's Homepage gives it.
homepage() {
    sed -n 's/^Homepage: //p' "$project/debian/control"
}
