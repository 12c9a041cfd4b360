#!/bin/sh
# Vandrel @VERSION@ installer: this script, with the programs in a tar archive behind it.
#   Install_Vandrel [DIR]            installs Vandrel into DIR (default ~/.local/share/Vandrel)
#   Install_Vandrel /AutoUpdate DIR  replaces the programs of the installation in DIR, keeps
#                                    its data file, downloads and cache, starts Vandrel again
# What it does and the output of a Vandrel it starts go to $TMPDIR/Install_Vandrel.log.
set -eu
version='@VERSION@'
log="${TMPDIR:-/tmp}/Install_Vandrel.log"

say() {
    printf '%s\n' "$*" >>"$log" 2>/dev/null || true
    printf '%s\n' "$*"
}
fail() {
    say "Install_Vandrel: $*"
    exit 1
}

autoupdate=0
case "${1:-}" in
/AutoUpdate)
    autoupdate=1
    shift
    dir="$*"
    ;;
"/AutoUpdate "*)
    autoupdate=1
    dir="${1#/AutoUpdate }"
    ;;
-h | --help)
    sed -n '3,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
"")
    dir="${XDG_DATA_HOME:-$HOME/.local/share}/Vandrel"
    ;;
*)
    dir="$1"
    ;;
esac
[ -n "$dir" ] || fail "no directory to install into"
mkdir -p "$dir" || fail "cannot create $dir"
dir=$(cd "$dir" && pwd) || fail "cannot enter $dir"

stage=$(mktemp -d "${TMPDIR:-/tmp}/Install_Vandrel.XXXXXX") || fail "no temporary directory"
trap 'rm -rf "$stage"' EXIT
start=$(awk '/^__ARCHIVE__$/ { print NR + 1; exit 0 }' "$0")
tail -n +"$start" "$0" | tar -xzf - -C "$stage" || fail "the installer is damaged"

if [ "$autoupdate" = 1 ]; then
    # The running Vandrel saves and ends right after it started us.
    tries=0
    while "$stage/Vandrel" --home "$dir" --ctl status >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || fail "Vandrel in $dir does not end"
        sleep 0.2
    done
fi

# Each file is copied beside its place and then renamed over it, so a running copy and a
# half-written file never meet.
put() { # FILE MODE
    new="$dir/$(dirname "$1")/.$(basename "$1").new"
    cp "$stage/$1" "$new" && chmod "$2" "$new" && mv -f "$new" "$dir/$1"
}
put Vandrel 755 || fail "cannot write $dir/Vandrel"
put Uninstall_Vandrel 755 || fail "cannot write $dir/Uninstall_Vandrel"
put upgrade-keys.pub 644 || fail "cannot write $dir/upgrade-keys.pub"
mkdir -p "$dir/data"
for f in remote-settings.json remote-settings.txt vorp-keys.txt; do
    put "data/$f" 644 || fail "cannot write $dir/data/$f"
done
if [ -d "$stage/data/help" ]; then
    rm -rf "$dir/data/.help.new"
    cp -R "$stage/data/help" "$dir/data/.help.new" && rm -rf "$dir/data/help" &&
        mv "$dir/data/.help.new" "$dir/data/help" || fail "cannot write $dir/data/help"
fi
"$dir/Vandrel" --init-home "$dir" || fail "cannot write the data file in $dir"

# A quoted argument of an Exec line: \ " ` $ take a backslash (doubled by the string
# rule), % is doubled.
exec_arg() {
    printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
}
url_path() {
    printf '%s' "$1" | sed -e 's/%/%25/g' -e 's/ /%20/g'
}
entry() { # FILE NAME EXEC
    {
        printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' "$2" "$3"
        printf 'Terminal=false\nCategories=Network;FileTransfer;P2P;\n'
    } >"$1"
}
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications/Vandrel"
mkdir -p "$apps"
entry "$apps/Vandrel.desktop" Vandrel "$(exec_arg "$dir/Vandrel")"
entry "$apps/Uninstall Vandrel.desktop" "Uninstall Vandrel" "$(exec_arg "$dir/Uninstall_Vandrel")"
printf '[Desktop Entry]\nType=Link\nName=Vandrel Help\nURL=file://%s/data/help/index.html\n' \
    "$(url_path "$dir")" >"$apps/Vandrel Help.desktop"
XDG_DESKTOP_DIR="$HOME/Desktop"
dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
# shellcheck disable=SC1090
[ -f "$dirs" ] && . "$dirs"
if [ -d "$XDG_DESKTOP_DIR" ]; then
    cp "$apps/Vandrel.desktop" "$XDG_DESKTOP_DIR/Vandrel.desktop"
    chmod 755 "$XDG_DESKTOP_DIR/Vandrel.desktop"
fi
say "Vandrel $version is installed in $dir"

if [ "$autoupdate" = 1 ]; then
    nohup "$dir/Vandrel" "/upgraded$version" </dev/null >>"$log" 2>&1 &
fi
exit 0
__ARCHIVE__
