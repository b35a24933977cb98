#!/usr/bin/env bash
# The demo job against the programs of a build tree, in a folder of its own: it creates the
# rooms, checks them in, randomizes them and ends with the summary read back from the database
# and the summary of the stand-in peers, which every step reached. Then two jobs at once on the
# same build folder, each with its own servers, registry and data; and one job while its usual
# ports are held by programs that are not its servers (a port bound but not listening, so the
# database stand-in's start fails; a server that never accepts).
#   run_demo_test.sh SCRIPT BUILD_DIR
set -uo pipefail
script=${1:?run-demo.sh}
build=${2:?build folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corvel-demo-XXXXXX")
holders=()
finish() {
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
# The job writes its demo folder into the build folder it is given: one of links to the programs.
for program in tools/minimongod/minimongod tools/showsettings/showsettings tools/lodgefeed/lodgefeed \
               tools/lodgefeed/lodgefeed_summary tools/peerstand/peerstand; do
  mkdir -p "$work/build/$(dirname "$program")"
  ln -s "$build/$program" "$work/build/$program"
done
fail() { echo "FAIL: $*"; for out in "${shown[@]}"; do echo "----- $out"; cat "$out"; done; exit 1; }

# check_job OUTPUT: what one job printed is one whole job against its own database and peers.
check_job() {
  local out=$1
  shown=("$out")
  grep -q '^Creating: 711101 in tenant Seaview Hotel$' "$out" || fail "no room created"
  [ "$(grep -c '^Creating: ' "$out")" -eq 30 ] || fail "not 30 rooms created"
  grep -q '^Checking in all rooms\.$' "$out" || fail "no check-in pass"
  ! grep -q 'not listening' "$out" || fail "a peer is not listening"
  grep -q '^run: database stand-in minimongod on 127\.0\.0\.1:' "$out" || fail "no database stand-in"
  grep -q '^run: stand-in message server on 127\.0\.0\.1:' "$out" || fail "no message-server stand-in"
  grep -q '^run: stand-in hospitality server 1 on 127\.0\.0\.1:' "$out" || fail "no stand-in of server 1"
  value() { sed -n "s/^  $1  *\([0-9][0-9]*\)\$/\1/p" "$out"; }
  rooms=$(value rooms)
  occupied=$(value occupied)
  [ "$rooms" = 30 ] || fail "summary: rooms '$rooms'"
  [ -n "$occupied" ] && [ "$occupied" -gt 0 ] && [ "$occupied" -le 30 ] || fail "summary: occupied '$occupied'"
  # Occupancy after the randomizer: every room checked in, less those it checked out, plus those
  # it checked in.
  out_count=$(grep -c '^Check out ' "$out")
  in_count=$(grep -c '^Check in ' "$out")
  [ "$occupied" -eq $((30 - out_count + in_count)) ] ||
    fail "summary: $occupied occupied, but $out_count checked out, $in_count in"
  postings=$(value 'inventory postings')
  [ "$postings" = "$(grep -c '^Posting [12] items for room ' "$out")" ] || fail "summary: postings '$postings'"
  # Every wake-up call stored was scheduled by the message server (a check-out removes a call from
  # the database, not its schedule). lodgefeed gives each occupied room a call with a chance of 1
  # in 11, so a run without any is possible.
  calls=$(value 'wake-up calls')
  scheduled=$(value 'wake-up calls scheduled')
  # (lodgefeed ends each of those lines with CR alone.)
  [ "$calls" = "$(grep -ao 'Created wakeup call for ' "$out" | wc -l)" ] || fail "summary: wake-up calls '$calls'"
  [ -n "$scheduled" ] && [ "$scheduled" -ge "$calls" ] || fail "summary: $scheduled scheduled for $calls calls"
  # Every check-in (the first pass checks in every room), check-out and wake-up call told the
  # room's hospitality server, and only this job's programs reached this job's stand-ins.
  notices=$(value 'notices received')
  told=$((rooms + in_count + out_count + calls))
  [ "$notices" = "$told" ] || fail "summary: notices '$notices' for $told check-ins, check-outs and calls"
  [ -n "$(value 'activity events')" ] || fail "summary: no activity events line"
  echo "demo job: $rooms rooms, $occupied occupied, $postings postings, $calls wake-up calls, $notices notices"
}
# The address a job's line names: database, message server ...
address() { sed -n "s/^run: $2 on \(127\.0\.0\.1:[0-9]*\).*/\1/p" "$1"; }
folder() { sed -n "s/^run: this run's folder is \(.*\) (kept until the next run)$/\1/p" "$1"; }
# Runs the job, bounded: a job that hangs is killed after the limit.
job() { timeout -k 5 "$1" bash "$script" "$work/build" >"$2" 2>&1; }

# First (while no earlier job's connections are in TIME_WAIT on them), the usual ports held by
# other programs: 27017 bound without listening (the database stand-in
# cannot start there although a connection is refused), 10020 by a server that never accepts (a
# check without a time-out would wait for minutes).
hold() {
  python3 "$here/hold_port.py" "$1" "$2" >"$work/hold-$2" 2>&1 &
  holders+=($!)
  for _ in $(seq 1 200); do [ -s "$work/hold-$2" ] && break; sleep 0.1; done
  if ! grep -q '^held ' "$work/hold-$2"; then
    echo "note: port $2 is in use by another program; the case of a $1 port is not tried"
    return 1
  fi
}
held_db=0 held_msg=0
hold bound 27017 && held_db=1
hold deaf 10020 && held_msg=1
if [ $((held_db + held_msg)) -gt 0 ]; then
  job 100 "$work/held"
  rc=$?
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  shown=("$work/held")
  [ "$rc" -eq 0 ] || fail "with ports held: exit code $rc"
  check_job "$work/held"
  if [ "$held_db" -eq 1 ]; then
    [ "$(address "$work/held" 'database stand-in minimongod')" != 127.0.0.1:27017 ] || fail "database on 27017"
    grep -q '^run: the database stand-in could not take port 27017; the system picks one$' "$work/held" ||
      fail "the failed start on 27017 is not said"
  fi
  if [ "$held_msg" -eq 1 ]; then
    [ "$(address "$work/held" 'stand-in message server')" != 127.0.0.1:10020 ] || fail "message server on 10020"
    grep -q '^run: port 10020 is in use; the message-server stand-in takes port ' "$work/held" ||
      fail "the port in use is not said"
    # The check itself found the port taken: it was not tried by the stand-ins first.
    ! grep -q '^run: a stand-in peer could not take its port' "$work/held" ||
      fail "a server that never accepts was taken for a free port"
  fi
fi

# One job.
job 120 "$work/one"
rc=$?
shown=("$work/one")
[ "$rc" -eq 0 ] || fail "exit code $rc"
check_job "$work/one"

# Two jobs at once on one build folder: each its own folder, database and peers.
job 120 "$work/a" & a=$!
job 120 "$work/b" & b=$!
wait "$a"; rc_a=$?
wait "$b"; rc_b=$?
shown=("$work/a" "$work/b")
[ "$rc_a" -eq 0 ] && [ "$rc_b" -eq 0 ] || fail "two jobs at once: exit codes $rc_a and $rc_b"
check_job "$work/a"
check_job "$work/b"
shown=("$work/a" "$work/b")
[ "$(folder "$work/a")" != "$(folder "$work/b")" ] || fail "two jobs share a folder"
[ -n "$(folder "$work/a")" ] && [ -f "$(folder "$work/a")/registry.ini" ] || fail "no registry kept"
# (Each summary counts exactly its own job's rooms and notices: check_job. The two may name the
# same ports when one job ended before the other started its servers.)
# The earlier runs' folders went; the last ones stay.
[ "$(ls -d "$work/build/demo"/run-* | wc -l)" -eq 2 ] || fail "run folders: $(ls "$work/build/demo")"

