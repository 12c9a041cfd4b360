#!/bin/sh
# Installs the Debian package in a fresh Debian chroot (root only; fetches a minimal
# bookworm from the Debian archive), starts a headless node from it, and removes it again.
#   check-package-chroot.sh build/vandrel_3.3_amd64.deb
set -eu
deb=$(realpath "$1")
root=$(mktemp -d)
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf "$root"' EXIT
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
chroot "$root" sh -c "apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") >/dev/null"
# The node gets a network of its own.
unshare -n chroot "$root" sh -c 'Vandrel --headless --home /tmp/h --port 16346 & node=$!
    for i in $(seq 50); do Vandrel --home /tmp/h --ctl status >/dev/null 2>&1 && break; sleep 0.2; done
    Vandrel --home /tmp/h --ctl home-connect && Vandrel --home /tmp/h --ctl quit && wait $node'
chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vandrel >/dev/null &&
    ! test -e /usr/bin/Vandrel && ! test -e /usr/share/vandrel'
echo "$(basename "$deb") installs, runs and goes again in a fresh chroot"
