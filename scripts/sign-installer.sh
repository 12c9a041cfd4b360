#!/bin/sh
# Ed25519 signatures of installers, as the upgrade checks them.
#   sign-installer.sh new-key KEY.pem     makes a key (for tests; a release key stays offline)
#   sign-installer.sh public-key KEY.pem  prints the key's line for upgrade-keys.pub
#   sign-installer.sh sign KEY.pem FILE   writes the detached signature FILE.sig
set -eu
usage() {
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 2 ] || usage
case "$1" in
new-key)
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    ;;
public-key)
    openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64
    ;;
sign)
    [ $# -eq 3 ] || usage
    openssl pkeyutl -sign -inkey "$2" -rawin -in "$3" -out "$3.sig"
    ;;
*)
    usage
    ;;
esac
