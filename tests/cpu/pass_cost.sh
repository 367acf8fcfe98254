#!/bin/sh
# usage: tests/cpu/pass_cost.sh [SIMULATOR [IMAGE]]
#
# Prints the host instructions an idle pass and a pass requesting standby
# cost the whole simulator (core, services, runner), counted exactly by
# valgrind's callgrind: two runs that differ only in their number of passes,
# the difference in instructions divided by the difference in passes, so
# start-up and exit cancel out. Defaults: build/tools/simulator/playlimit-sim
# and build/playlimit.prx (scripts/build). Not a test.
set -eu
cd "$(dirname "$0")/../.."
sim=${1:-build/tools/simulator/playlimit-sim}
image=${2:-build/playlimit.prx}
for file in "$sim" "$image"; do
  [ -f "$file" ] || { echo "pass_cost.sh: no such file: $file" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "pass_cost.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions callgrind counts for one run of the simulator with these arguments.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$sim" run "$image" -q "$@" 2>"$work/err" >/dev/null ||
    { echo "pass_cost.sh: the run failed:" >&2; cat "$work/err" >&2; exit 1; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/err"
}

# cost LABEL PASSES ARGS...: ARGS with 'wait 1000 passes', then with PASSES more.
cost() {
  label=$1 more=$2
  shift 2
  low=$(instructions "$@" -c 'wait 1000 passes')
  high=$(instructions "$@" -c "wait $((1000 + more)) passes")
  echo "$label: $(( (high - low) / more )) host instructions a pass (callgrind, $more passes)"
}

cost "idle pass" 20000
# One-second passes: the 30-minute limit set by the press is reached on the
# 1800th, and every pass from then on requests standby.
cost "pass requesting standby" 20000 --pass-us 1000001 -c 'press select' -c 'wait 1900 passes'
