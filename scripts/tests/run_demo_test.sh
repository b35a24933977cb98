#!/usr/bin/env bash
# The demo job against the programs of a build tree, in a folder of its own: it creates the
# rooms, checks them in, randomizes them and ends with the summary read back from the database
# and the summary of the stand-in peers, which every step reached.
#   run_demo_test.sh SCRIPT BUILD_DIR
set -uo pipefail
script=${1:?run-demo.sh}
build=${2:?build folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvel-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The job writes its demo folder into the build folder it is given: one of links to the programs.
for program in tools/minimongod/minimongod tools/showsettings/showsettings tools/lodgefeed/lodgefeed \
               tools/lodgefeed/lodgefeed_summary tools/peerstand/peerstand; do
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
! grep -q 'not listening' "$work/out" || fail "a peer is not listening"
grep -q '^run: stand-in message server on 127\.0\.0\.1:' "$work/out" || fail "no message-server stand-in"
grep -q '^run: stand-in hospitality server 1 on 127\.0\.0\.1:' "$work/out" || fail "no stand-in of server 1"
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
# Every wake-up call stored was scheduled by the message server (a check-out removes a call from
# the database, not its schedule). lodgefeed gives each occupied room a call with a chance of 1 in
# 11, so a run without any is possible.
calls=$(value 'wake-up calls')
scheduled=$(value 'wake-up calls scheduled')
# (lodgefeed ends each of those lines with CR alone.)
[ "$calls" = "$(grep -ao 'Created wakeup call for ' "$work/out" | wc -l)" ] || fail "summary: wake-up calls '$calls'"
[ -n "$scheduled" ] && [ "$scheduled" -ge "$calls" ] || fail "summary: $scheduled scheduled for $calls calls"
# Every check-in (the first pass checks in every room), check-out and wake-up call told the room's
# hospitality server. (The stand-ins take the product's usual ports when they are free, so a
# program run beside the test may add to the counts; none is lost.)
notices=$(value 'notices received')
told=$((rooms + in + out + calls))
[ -n "$notices" ] && [ "$notices" -ge "$told" ] || fail "summary: notices '$notices' for $told check-ins, check-outs and calls"
[ -n "$(value 'activity events')" ] || fail "summary: no activity events line"
echo "demo job: $rooms rooms, $occupied occupied, $postings postings, $calls wake-up calls, $notices notices"
