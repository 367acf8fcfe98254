#!/bin/sh
# `cmake --install` into a temporary prefix makes a whole that stands alone:
# the three host tools in bin/ under the project's names, and in
# share/playlimit/ the module image, the scenarios, the owner's guide and the
# licence. The prefix is then moved elsewhere and the build tree taken off
# PATH; the installed simulator, given no image, runs the installed one on an
# installed scenario.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {
  echo "FAILED: $1" >&2
  failed=1
}
cmake --install "$build" --prefix "$work/installed" >/dev/null
(cd "$work/installed" && find . -type f | sort) >"$work/listed"
{
  for tool in playlimit-fontsheet playlimit-imagebuilder playlimit-sim; do echo "./bin/$tool"; done
  for file in LICENSE OWNER.txt playlimit.prx; do echo "./share/playlimit/$file"; done
  (cd "$source" && find scenarios -name '*.txt' | sed 's|^|./share/playlimit/|')
} | sort >"$work/expected"
cmp -s "$work/listed" "$work/expected" || check "installed: $(diff "$work/expected" "$work/listed" | grep '^[<>]' | tr '\n' ' ')"
cmp -s "$work/installed/share/playlimit/playlimit.prx" "$build/playlimit.prx" || check "the installed image is not the built one"
cmp -s "$work/installed/share/playlimit/OWNER.txt" "$source/docs/OWNER.txt" || check "the installed guide is not docs/OWNER.txt"

# Moved, and run with nothing of the build tree on PATH.
mv "$work/installed" "$work/moved"
prefix=$work/moved
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v -F "$build" | paste -sd: -)
export PATH
for tool in playlimit-sim playlimit-imagebuilder playlimit-fontsheet; do
  [ -x "$prefix/bin/$tool" ] || { check "$tool is not installed in bin/"; continue; }
  "$prefix/bin/$tool" --help >/dev/null || check "the installed $tool does not answer --help"
done
mkdir "$work/shots"
status=0
(cd "$work" && "$prefix/bin/playlimit-sim" run --scenario "$prefix/share/playlimit/scenarios/default.txt" \
  --out "$work/shots" --quiet >"$work/log" 2>"$work/err") || status=$?
[ "$status" -eq 0 ] || check "the installed simulator on the installed image: status $status: $(cat "$work/err")"
grep -q "expect ok: standby requested 30:00" "$work/log" || check "the default scenario's standby is not in the log"
[ -s "$work/shots/after-press.png" ] || check "no screenshot from the installed run"
"$prefix/bin/playlimit-sim" inspect >/dev/null || check "the installed simulator does not inspect the installed image"

# Without the installed image, no image is one line naming where it looked.
rm "$prefix/share/playlimit/playlimit.prx"
status=0
"$prefix/bin/playlimit-sim" run >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || check "no image: status $status, not 2"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "none installed at $prefix/share/playlimit/playlimit.prx" "$work/err" ||
  check "no image: $(cat "$work/err")"
exit "$failed"
