#!/bin/sh
# Builds the Debian package of a build folder and checks it: the files it must hold, the
# libraries it must depend on, that apt can resolve it, and lintian when it is there.
#   check-package.sh BUILD_DIR
set -eu
build=$1
cd "$build"
cpack -G DEB >/dev/null
deb=$(ls vandrel_*_amd64.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/Vandrel ./usr/share/vandrel/remote-settings.json ./usr/share/vandrel/vorp-keys.txt \
    ./usr/share/applications/vandrel.desktop ./usr/share/doc/vandrel/copyright; do
    printf '%s\n' "$contents" | grep -q " $f\$" || { echo "missing $f in $deb"; exit 1; }
done
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6core6 libqt6network6 libsodium23 zlib1g; do
    printf '%s\n' "$depends" | grep -q "$lib" || { echo "$deb does not depend on $lib"; exit 1; }
done
apt-get install --simulate "./$deb" >/dev/null 2>&1 || { echo "apt cannot install $deb"; exit 1; }
if command -v lintian >/dev/null; then
    report=$(lintian "$deb" 2>/dev/null || true)
    if printf '%s\n' "$report" | grep -q '^[EW]:'; then
        printf '%s\n' "$report"
        exit 1
    fi
fi
echo "$deb is fine"
