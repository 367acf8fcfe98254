#!/bin/sh
# Draws the owner's guide's pictures from the module image, as the simulator
# shows it, into OUT_DIR: the screen after the first press over a game
# (after-press.png),
# each limit's label enlarged (labels/), a short label drawn over a longer
# one, and the animation of pressing through the limits (limits.gif). The
# same image and simulator give the same bytes every time.
#
#   draw_pictures.sh SIMULATOR IMAGE OUT_DIR
#
# Bad input gets one line on standard error and exit status 2.
set -eu
fail() {
  echo "draw_pictures: $1" >&2
  exit 2
}
[ $# -eq 3 ] || fail "usage: draw_pictures.sh SIMULATOR IMAGE OUT_DIR"
sim=$1 image=$2 out=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$sim" ] || fail "$sim: no simulator there"
[ -f "$image" ] || fail "$image: no module image there"
[ -d "$out" ] || fail "$out: no such folder"
command -v convert >/dev/null 2>&1 || fail "ImageMagick's convert is not installed (scripts/install-deps pictures installs it)"
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT

# The labels in the order SELECT steps through them: file name, characters.
labels="30-minutes:10 40-minutes:10 50-minutes:10 1-hour:6 1-hour-15-minutes:17
  1-hour-30-minutes:17 1-hour-45-minutes:17 2-hours:7 disabled:8"

set --
for label in $labels; do set -- "$@" -c "press select" -c "screenshot ${label%:*}.png"; done
"$sim" run "$image" "$@" --out "$shots" >/dev/null

# A label starts at pixel (7, 8) and takes 7 pixels a character, 8 lines.
enlarge() {
  convert "$1" -crop "$2" +repage -bordercolor black -border 4 -scale 400% -strip \
    -define png:exclude-chunks=date,time "$3"
}
mkdir -p "$out/labels"
for label in $labels; do
  enlarge "$shots/${label%:*}.png" "$((${label#*:} * 7))x8+7+8" "$out/labels/${label%:*}.png"
done
# "1 Hour" right after "50 Minutes": the end of the longer label stays.
enlarge "$shots/1-hour.png" "70x8+7+8" "$out/labels/1-hour-after-50-minutes.png"
# The label over a game, two seconds into play.
"$sim" run "$image" -c "game single" -c "wait 2s" -c "press select" -c "screenshot over-game.png" \
  --out "$shots" >/dev/null
cp "$shots/over-game.png" "$out/after-press.png"
# The animation of pressing through the limits, then 30 minutes running out.
"$sim" run "$image" --scenario "$root/scenarios/limits.txt" --out "$shots" --quiet --record "$out/limits.gif" >/dev/null
