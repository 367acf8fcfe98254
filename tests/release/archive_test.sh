#!/bin/sh
# The owners' archive, made into a temporary folder and read back with unzip:
# exactly the image, the guide and the licence, byte for byte, under one
# folder named for the version; the guide names that version; the same files
# give the same bytes whenever and however they are made; bad input leaves no
# archive behind.
#
#   archive_test.sh MAKER IMAGE VERSION SOURCE_DIR
set -eu
maker=$1 image=$2 version=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {
  echo "FAILED: $1" >&2
  failed=1
}

out="$work/out"
mkdir "$out"
sh "$maker" "$image" "$version" "$out" >/dev/null
archive="$out/playlimit-$version.zip"
[ -f "$archive" ] || { echo "FAILED: no $archive" >&2; exit 1; }
unzip -tq "$archive" >/dev/null || check "unzip finds the archive damaged"

folder=playlimit-$version
unzip -Z1 "$archive" | sort >"$work/listed"
printf '%s\n' "$folder/LICENSE" "$folder/OWNER.txt" "$folder/playlimit.prx" >"$work/expected"
cmp -s "$work/listed" "$work/expected" || check "the archive lists $(tr '\n' ' ' <"$work/listed")"

for entry in playlimit.prx:"$image" OWNER.txt:"$source/docs/OWNER.txt" LICENSE:"$source/LICENSE"; do
  unzip -p "$archive" "$folder/${entry%%:*}" | cmp -s - "${entry#*:}" || check "${entry%%:*} differs from ${entry#*:}"
done
# The guide says which version it belongs to, in the archive and in the README.
for guide in "$source/docs/OWNER.txt" "$source/README.md"; do
  grep -q "This guide belongs to version $version of the plugin\." "$guide" || check "$guide does not name version $version"
done
head -n 1 "$source/docs/OWNER.txt" | grep -q "^playlimit $version:" || check "OWNER.txt's first line does not name version $version"
[ "$(ls -A "$out")" = "playlimit-$version.zip" ] || check "the output folder holds $(ls -A "$out" | tr '\n' ' ')"

# Made again later, under another umask, from a copy of the image with
# another time and mode: the same bytes. SOURCE_DATE_EPOCH dates the entries.
cp "$image" "$work/copy.prx"
chmod 0600 "$work/copy.prx"
touch -d '2001-02-03 04:05:06' "$work/copy.prx"
again="$work/again"
mkdir "$again"
(umask 077 && sh "$maker" "$work/copy.prx" "$version" "$again" >/dev/null)
cmp -s "$archive" "$again/playlimit-$version.zip" || check "the archive made again differs"
SOURCE_DATE_EPOCH=1700000000 sh "$maker" "$image" "$version" "$again" >/dev/null
dates=$(TZ=UTC0 unzip -Z -T "$again/playlimit-$version.zip" | awk '/^-/ { print $(NF-1) }' | sort -u)
[ "$dates" = 20231114.221320 ] || check "SOURCE_DATE_EPOCH=1700000000 dates the entries $dates"
modes=$(unzip -Z "$again/playlimit-$version.zip" | awk '/^-/ { print $1 }' | sort -u)
[ "$modes" = -rw-r--r-- ] || check "the entries have modes $modes"

# Bad input: one line, status 2, no archive.
for bad in "$work/missing.prx $version" "$image 1.0" "$image 1.0.0-beta" "SOURCE_DATE_EPOCH=1e9 $image $version"; do
  rm -f "$out"/* "$out"/.*.part
  status=0 args=$bad epoch=
  case $bad in *=*) epoch=${bad%% *} args=${bad#* } ;; esac
  # shellcheck disable=SC2086
  env ${epoch:+"$epoch"} sh "$maker" $args "$out" >/dev/null 2>"$work/error" || status=$?
  [ "$status" -eq 2 ] || check "'$bad': status $status, not 2"
  [ "$(wc -l <"$work/error")" -eq 1 ] || check "'$bad': the error is not one line"
  [ -z "$(ls -A "$out")" ] || check "'$bad': the output folder holds $(ls -A "$out" | tr '\n' ' ')"
done
exit "$failed"
