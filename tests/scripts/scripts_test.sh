#!/bin/sh
# Every script in scripts/ answers -h and --help with its usage on standard
# output and exit status 0, and an unknown option with one line on standard
# error pointing to --help and exit status 2; none of them does anything else
# then: no program it would build, test or install with is started (each is
# a stand-in here that notes being called) and no file of the tree changes.
#
#   scripts_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {
  echo "FAILED: $1" >&2
  failed=1
}

# A copy of what the scripts read and write, so that a script which does go
# on cannot touch the source tree.
tree=$work/tree
mkdir "$tree"
cp -R "$source/scripts" "$source/docs" "$source/scenarios" "$source/CMakeLists.txt" "$tree/"
stubs=$work/stubs
mkdir "$stubs"
for program in cmake ctest ninja apt-get sudo dpkg-query convert zip clang clang++; do
  printf '#!/bin/sh\necho %s >>"%s"\nexit 1\n' "$program" "$work/called" >"$stubs/$program"
  chmod +x "$stubs/$program"
done
snapshot() {
  (cd "$tree" && find . -exec stat -c '%n %s %Y' {} + | sort && find . -type f -exec cksum {} + | sort)
}
snapshot >"$work/before"

for script in "$tree"/scripts/*; do
  name=${script##*/}
  for call in "--help:0" "-h:0" "--no-such-option:2"; do
    option=${call%:*} expected=${call#*:}
    status=0
    PATH="$stubs:$PATH" "$script" "$option" >"$work/out" 2>"$work/err" </dev/null || status=$?
    what="scripts/$name $option"
    [ "$status" -eq "$expected" ] || check "$what: exit status $status, not $expected"
    if [ "$expected" -eq 0 ]; then
      head -n 1 "$work/out" | grep -q "^usage: scripts/$name" || check "$what: the output does not start with its usage"
      [ ! -s "$work/err" ] || check "$what: wrote to standard error: $(head -n 1 "$work/err")"
    else
      [ "$(wc -l <"$work/err")" -eq 1 ] || check "$what: the error is not one line"
      grep -q -- "'$option'.*scripts/$name --help" "$work/err" || check "$what: the error names neither the option nor --help: $(cat "$work/err")"
      [ ! -s "$work/out" ] || check "$what: wrote to standard output"
    fi
    [ ! -s "$work/called" ] || check "$what: started $(sort -u "$work/called" | tr '\n' ' ')"
    rm -f "$work/called"
    snapshot >"$work/after"
    cmp -s "$work/before" "$work/after" || check "$what: changed the tree: $(diff "$work/before" "$work/after" | grep '^[<>]' | head -n 3 | tr '\n' ' ')"
  done
done
exit "$failed"
