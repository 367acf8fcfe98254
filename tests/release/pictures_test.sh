#!/bin/sh
# The owner's guide's pictures in docs/ are what the module draws: drawn
# again from the built image into a temporary folder, they are the same
# files, byte for byte, and no picture in docs/ is one the drawing does not
# make. Exit status 77 (skipped) without ImageMagick.
#
#   pictures_test.sh SIMULATOR IMAGE SOURCE_DIR
set -eu
sim=$1 image=$2 source=$3
command -v convert >/dev/null 2>&1 || { echo "SKIPPED: ImageMagick's convert is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drawn=$work/drawn
mkdir "$drawn"
sh "$source/tools/pictures/draw_pictures.sh" "$sim" "$image" "$drawn"
failed=0
(cd "$drawn" && find . -type f | sort) >"$work/drawn.list"
(cd "$source/docs" && find . -type f \( -name '*.png' -o -name '*.gif' \) | sort) >"$work/kept.list"
if ! cmp -s "$work/drawn.list" "$work/kept.list"; then
  echo "FAILED: drawn and kept pictures differ: $(diff "$work/kept.list" "$work/drawn.list" | grep '^[<>]' | tr '\n' ' ')" >&2
  failed=1
fi
while read -r picture; do
  [ -f "$source/docs/$picture" ] || continue
  cmp -s "$drawn/$picture" "$source/docs/$picture" ||
    { echo "FAILED: docs/${picture#./} is not what the module draws now (scripts/pictures redraws it)" >&2; failed=1; }
done <"$work/drawn.list"
exit "$failed"
