#!/bin/sh
# Makes the archive a handheld owner downloads: OUT_DIR/playlimit-VERSION.zip,
# one folder playlimit-VERSION/ holding the module image (playlimit.prx), the
# owner's guide (OWNER.txt) and the licence (LICENSE).
#
#   make_archive.sh IMAGE VERSION OUT_DIR
#
# Bad input gets one line on standard error and exit status 2; the archive is
# written whole or not at all.
#
# The same files give the same archive, byte for byte, whenever and by whoever
# it is made, so that its checksum can be compared: every entry is dated
# SOURCE_DATE_EPOCH when it is set, otherwise the time of the source tree's
# last commit, otherwise 2000-01-01, and gets mode 0644 whatever the umask.
set -eu
fail() {
  echo "make_archive: $1" >&2
  exit 2
}
[ $# -eq 3 ] || fail "usage: make_archive.sh IMAGE VERSION OUT_DIR"
image=$1 version=$2 out=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$image" ] || fail "$image: no module image there"
case $version in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) fail "$version: not a version such as 1.0.0" ;;
esac
case $version in *[!0-9.]*) fail "$version: not a version such as 1.0.0" ;; esac
[ -d "$out" ] || fail "$out: no such folder"
command -v zip >/dev/null 2>&1 || fail "zip is not installed (scripts/install-deps installs it)"

case ${SOURCE_DATE_EPOCH-} in
  '') stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
      stamp=${stamp:-946684800} ;;
  *[!0-9]*) fail "SOURCE_DATE_EPOCH is not a whole number of seconds" ;;
  *) stamp=$SOURCE_DATE_EPOCH ;;
esac
# A zip dates its entries in local time from 1980 on.
[ "$stamp" -ge 315532800 ] || stamp=315532800

name=playlimit-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$image" "$stage/$name/playlimit.prx"
cp "$root/docs/OWNER.txt" "$stage/$name/OWNER.txt"
cp "$root/LICENSE" "$stage/$name/LICENSE"
set -- "$name/playlimit.prx" "$name/OWNER.txt" "$name/LICENSE"
(cd "$stage" && chmod 0644 "$@" && TZ=UTC0 touch -d "@$stamp" "$@")
# -D: no entries for folders, -X: no owner or extra time fields; the entries
# in a fixed order, not the order the folder lists them in.
(cd "$stage" && TZ=UTC0 zip -q -D -X "$name.zip" "$@")
cp "$stage/$name.zip" "$out/.$name.zip.part"
mv "$out/.$name.zip.part" "$out/$name.zip"
echo "$out/$name.zip"
