#!/bin/sh
# `cmake --install` into a temporary prefix puts the three host tools in bin/,
# and each of them runs there.
#
#   install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for tool in playlimit-sim imagebuilder fontsheet; do
  if [ ! -x "$prefix/bin/$tool" ]; then
    echo "FAILED: $tool is not installed in bin/" >&2
    failed=1
  elif ! "$prefix/bin/$tool" --help >/dev/null; then
    echo "FAILED: the installed $tool does not answer --help" >&2
    failed=1
  fi
done
extra=$(cd "$prefix" && find . -type f ! -path "./bin/*")
[ -z "$extra" ] || { echo "FAILED: installed besides the tools: $extra" >&2; failed=1; }
exit "$failed"
