#!/bin/sh
# Builds the self-extracting installer.
#   make-installer.sh OUT VERSION VANDREL UNINSTALL_VANDREL KEYS DATA_DIR
set -eu
[ $# -eq 6 ] || { sed -n '3p' "$0" >&2; exit 2; }
out=$1 version=$2 vandrel=$3 uninstall=$4 keys=$5 data=$6
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/data"
# Debug information stays in the build; the installer carries the programs only.
strip --strip-debug -o "$stage/Vandrel" "$vandrel"
strip --strip-debug -o "$stage/Uninstall_Vandrel" "$uninstall"
cp "$keys" "$stage/upgrade-keys.pub"
cp "$data/remote-settings.json" "$data/remote-settings.txt" "$data/vorp-keys.txt" "$stage/data/"
[ -d "$data/help" ] && cp -R "$data/help" "$stage/data/help"
sed "s/@VERSION@/$version/g" "$here/installer-header.sh" >"$out.part"
tar -czf - -C "$stage" . >>"$out.part"
chmod 755 "$out.part"
mv -f "$out.part" "$out"
