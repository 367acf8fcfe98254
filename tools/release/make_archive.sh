#!/bin/sh
# Makes the archive a handheld owner downloads: OUT_DIR/playlimit-VERSION.zip,
# one folder playlimit-VERSION/ holding the module image (playlimit.prx), the
# owner's guide (OWNER.txt) and the licence (LICENSE).
#
#   make_archive.sh IMAGE VERSION OUT_DIR
#
# Bad input gets one line on standard error and exit status 2; the archive is
# written whole or not at all.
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

name=playlimit-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$image" "$stage/$name/playlimit.prx"
cp "$root/docs/OWNER.txt" "$stage/$name/OWNER.txt"
cp "$root/LICENSE" "$stage/$name/LICENSE"
# -D: no entries for folders, -X: no owner or extra time fields.
(cd "$stage" && zip -q -D -X -r "$name.zip" "$name")
cp "$stage/$name.zip" "$out/.$name.zip.part"
mv "$out/.$name.zip.part" "$out/$name.zip"
echo "$out/$name.zip"
