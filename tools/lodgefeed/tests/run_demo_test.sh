#!/usr/bin/env bash
# The demo job against the programs of a build tree, in a folder of its own: it creates the
# rooms, checks them in, randomizes them and ends with the summary read back from the database.
#   run_demo_test.sh SCRIPT BUILD_DIR
set -uo pipefail
script=${1:?run-demo.sh}
build=${2:?build folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvel-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The job writes its demo folder into the build folder it is given: one of links to the programs.
for program in tools/minimongod/minimongod tools/showsettings/showsettings tools/lodgefeed/lodgefeed \
               tools/lodgefeed/lodgefeed_summary; do
  mkdir -p "$work/build/$(dirname "$program")"
  ln -s "$build/$program" "$work/build/$program"
done
fail() { echo "FAIL: $*"; echo "----- output"; cat "$work/out"; exit 1; }

bash "$script" "$work/build" >"$work/out" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
grep -q '^Creating: 711101 in tenant Seaview Hotel$' "$work/out" || fail "no room created"
[ "$(grep -c '^Creating: ' "$work/out")" -eq 30 ] || fail "not 30 rooms created"
grep -q '^Checking in all rooms\.$' "$work/out" || fail "no check-in pass"
grep -q '^Message server .* is not listening' "$work/out" || fail "the absent message server is not named"
value() { sed -n "s/^  $1  *\([0-9][0-9]*\)\$/\1/p" "$work/out"; }
rooms=$(value rooms)
occupied=$(value occupied)
[ "$rooms" = 30 ] || fail "summary: rooms '$rooms'"
[ -n "$occupied" ] && [ "$occupied" -gt 0 ] && [ "$occupied" -le 30 ] || fail "summary: occupied '$occupied'"
# Occupancy after the randomizer: every room checked in, less those it checked out, plus those
# it checked in.
out=$(grep -c '^Check out ' "$work/out")
in=$(grep -c '^Check in ' "$work/out")
[ "$occupied" -eq $((30 - out + in)) ] || fail "summary: $occupied occupied, but $out checked out, $in in"
postings=$(value 'inventory postings')
[ "$postings" = "$(grep -c '^Posting [12] items for room ' "$work/out")" ] || fail "summary: postings '$postings'"
[ -n "$(value 'wake-up calls')" ] || fail "summary: no wake-up calls line"
echo "demo job: $rooms rooms, $occupied occupied, $postings postings"
