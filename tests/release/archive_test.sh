#!/bin/sh
# The owners' archive, made into a temporary folder and read back with unzip:
# exactly the image, the guide and the licence, byte for byte, under one
# folder named for the version; the guide names that version; bad input
# leaves no archive behind.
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

# Bad input: one line, status 2, no archive.
for bad in "$work/missing.prx $version" "$image 1.0" "$image 1.0.0-beta"; do
  rm -f "$out"/* "$out"/.*.part
  status=0
  # shellcheck disable=SC2086
  sh "$maker" $bad "$out" >/dev/null 2>"$work/error" || status=$?
  [ "$status" -eq 2 ] || check "'$bad': status $status, not 2"
  [ "$(wc -l <"$work/error")" -eq 1 ] || check "'$bad': the error is not one line"
  [ -z "$(ls -A "$out")" ] || check "'$bad': the output folder holds $(ls -A "$out" | tr '\n' ' ')"
done
exit "$failed"
