#!/usr/bin/env bash
# The demo job: a data folder and registry file of its own (a folder per run under the build
# tree's demo folder, so two jobs at once never share one), the database stand-in on 127.0.0.1
# (port 27017 unless taken) holding the demo hotel (data/demo/hotel.json) and the stand-ins of the
# product's message server, hospitality servers and activity collector (peerstand, on their usual
# ports unless taken), then lodgefeed's main job against them: create the rooms, check them in,
# randomize occupancy with wake-up calls and inventory postings, and a summary read back from the
# database and from the stand-in peers. The job uses only servers it started itself: each must
# report where it listens, and one that cannot take its port is started again on another.
# With "roomseed" as the second argument, the rooms are created and then the roomseed dialog runs
# against the same database, with a stand-in of the product's service "corvel" running.
# SIGINT, SIGTERM or SIGHUP stop the job and every program it started.
set -euo pipefail
build_dir=${1:?build folder}
job=${2:-lodgefeed}
case "$job" in
  lodgefeed|roomseed) ;;
  *) echo "run: unknown job '$job' (use: lodgefeed or roomseed)"; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo_root=$build_dir/demo
mkdir -p "$demo_root"
# A folder per run. A running job holds the lock of its folder (its programs inherit it), so
# folders of jobs that have ended are removed here and the last one's stays until the next run.
exec 8>"$demo_root/.lock"
flock -w 60 8 || { echo "run: another job holds $demo_root/.lock for more than a minute"; exit 1; }
for old in "$demo_root"/run-*; do
  [ -d "$old" ] || continue
  if [ ! -e "$old/lock" ] || flock -n "$old/lock" true 2>/dev/null; then rm -rf "$old"; fi
done
demo=$(mktemp -d "$demo_root/run-XXXXXX")
exec 9>"$demo/lock"
flock -n 9
exec 8>&-
echo "run: this run's folder is $demo (kept until the next run)"
data=$demo/vs
mkdir -p "$data"/{DATABASE,TRACELOGS,TEMPLATES,VMUSER,VMSYSTEM,LANGUAGE,SCHEDEVENTS,TEMP} "$demo/kobj"
# The languages of the demo hotel are installed.
mkdir -p "$data/LANGUAGE/101" "$data/LANGUAGE/102"
chmod 0770 "$demo/kobj"
if [ -d "$here/data/TEMPLATES" ]; then cp -r "$here/data/TEMPLATES/." "$data/TEMPLATES/"; fi
if [ -d "$here/data/DATABASE" ]; then cp -r "$here/data/DATABASE/." "$data/DATABASE/"; fi
# The random guest name database is generated, not kept as a binary file.
if command -v python3 >/dev/null 2>&1; then python3 "$here/scripts/make-guestgen.py" "$data/DATABASE/guestgen.sdb"; fi

server_pid=
service_pid=
peers_pid=
child_pid=
# Stops a program of the job: SIGTERM, then SIGKILL when it has not ended within 10 seconds.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() { stop "$child_pid"; stop "$service_pid"; stop "$peers_pid"; stop "$server_pid"; }
trap cleanup EXIT
# A stop signal ends the program under way as well, then the job ends by the same signal.
on_signal() {
  trap - EXIT
  cleanup
  trap - "$1"
  kill -s "$1" $$
}
# shellcheck disable=SC2064  # the signal name is meant to be expanded here
for signal in INT TERM HUP; do trap "on_signal $signal" "$signal"; done
# Runs a program of the job and waits for it: in the background, so that a stop signal is taken
# at once (and the program stopped with the job) rather than when the program ends.
run_child() {
  "$@" <&0 &
  child_pid=$!
  local rc=0
  wait "$child_pid" || rc=$?
  child_pid=
  return "$rc"
}

# A port is free only when a connection to it is refused. One that is accepted, or that gets no
# answer within two seconds (a server that never accepts: a full backlog), counts as taken.
port_free() {
  local said
  said=$(LC_ALL=C timeout 2 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' _ "$1" 2>&1) && return 1
  [[ "$said" == *"Connection refused"* ]]
}
# Ports a stand-in of this job could not take: not chosen again.
avoid=" "
# free_port WHAT PORT FIRST LAST: PORT when it is free, else the first free one of FIRST..LAST.
free_port() {
  local what=$1 want=$2 p
  if [[ "$avoid" != *" $want "* ]] && port_free "$want"; then echo "$want"; return; fi
  for p in $(seq "$3" "$4"); do
    [[ "$avoid" != *" $p "* ]] || continue
    if port_free "$p"; then echo "run: port $want is in use; $what takes port $p" >&2; echo "$p"; return; fi
  done
  echo "$want"
}
# The database stand-in, on the port it reports. When another program took the port between the
# check and the start ("Address already in use"), the system picks a free one.
port=
if [ -x "$build_dir/tools/minimongod/minimongod" ]; then
  mkdir -p "$demo/db"
  for want in "$(free_port "the database stand-in" 27017 27100 27199)" 0; do
    "$build_dir/tools/minimongod/minimongod" --bind 127.0.0.1 --port "$want" --dbpath "$demo/db" \
      --load "$here/data/demo/hotel.json" >"$demo/minimongod.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
      grep -q '^minimongod: listening on ' "$demo/minimongod.log" && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    port=$(sed -n 's/^minimongod: listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$demo/minimongod.log")
    [ -z "$port" ] || break
    cat "$demo/minimongod.log"
    stop "$server_pid"
    server_pid=
    [ "$want" != 0 ] && echo "run: the database stand-in could not take port $want; the system picks one"
  done
  if [ -z "$port" ]; then
    echo "run: the database stand-in did not start"
    exit 1
  fi
  echo "run: database stand-in minimongod on 127.0.0.1:$port (data kept in $demo/db)"
fi
[ -n "$port" ] || port=$(free_port "the database stand-in" 27017 27100 27199)

# The hospitality servers, each on the base port plus its number: server 0 (rooms without a server
# of their own) and those of the demo hotel (its "hostel" records).
servers=0,1
if command -v python3 >/dev/null 2>&1; then
  servers=$(python3 -c 'import json,sys; print(",".join(str(n) for n in sorted({0} | {int(h["_id"]) for h in json.load(open(sys.argv[1]))["corvel"]["hostel"]})))' \
    "$here/data/demo/hotel.json" 2>/dev/null) || servers=0,1
fi
# choose_peer_ports: the stand-in peers' ports (msg_port, activity_port, hostel_base).
choose_peer_ports() {
  msg_port=$(free_port "the message-server stand-in" 10020 27200 27299)
  activity_port=$(free_port "the activity-collector stand-in" 10001 27300 27399)
  hostel_base=
  local base n taken
  for base in 10100 $(seq 27400 20 27980); do
    taken=0
    for n in ${servers//,/ }; do
      if [[ "$avoid" == *" $((base + n)) "* ]] || ! port_free $((base + n)); then taken=1; break; fi
    done
    if [ "$taken" -eq 0 ]; then hostel_base=$base; break; fi
  done
  [ -n "$hostel_base" ] || hostel_base=10100
  [ "$hostel_base" -eq 10100 ] || echo "run: the hospitality-server ports are in use; their stand-ins take base port $hostel_base"
}

export CORVEL_REGISTRY=$demo/registry.ini
write_registry() {
  cat > "$CORVEL_REGISTRY" <<INI
[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel]
DataLocation=$data
InstallLocation=$data

[Stand-in]
MongoDB=127.0.0.1:$port
MessageServer=127.0.0.1:$msg_port
HostelHost=127.0.0.1
HostelBasePort=$hostel_base
ActivityEndpoint=tcp://127.0.0.1:$activity_port
KernelObjectDir=$demo/kobj
INI
}

# The stand-in peers: when one cannot take its port (another program took it after the check),
# the ports are chosen again without it, at most five times. A job never goes on with another
# job's peers.
peerstand=$build_dir/tools/peerstand/peerstand
choose_peer_ports
write_registry
if [ -x "$peerstand" ]; then
  for attempt in 1 2 3 4 5; do
    "$peerstand" --hostel-servers "$servers" --log "$demo/peerstand.log" --summary "$demo/peers-summary.txt" \
      >"$demo/peerstand.out" 2>&1 &
    peers_pid=$!
    for _ in $(seq 1 100); do
      grep -q '^peerstand: ready$' "$demo/peerstand.out" 2>/dev/null && break
      kill -0 "$peers_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -q '^peerstand: ready$' "$demo/peerstand.out" && break
    stop "$peers_pid"
    peers_pid=
    cat "$demo/peerstand.out"
    if [ "$attempt" -eq 5 ] || ! grep -q 'Address already in use' "$demo/peerstand.out"; then
      echo "run: the stand-in peers did not start"
      exit 1
    fi
    echo "run: a stand-in peer could not take its port; the ports are chosen again"
    avoid+="$msg_port $activity_port "
    for n in ${servers//,/ }; do avoid+="$((hostel_base + n)) "; done
    choose_peer_ports
    write_registry
  done
  sed -n 's/^peerstand: \(.* on .*\)$/run: stand-in \1/p' "$demo/peerstand.out"
  echo "run: what the stand-in peers receive is logged in $demo/peerstand.log"
fi
# Stops the stand-in peers and prints what they saw.
peers_summary() {
  [ -n "$peers_pid" ] || return 0
  stop "$peers_pid"
  peers_pid=
  echo
  cat "$demo/peers-summary.txt" 2>/dev/null || echo "run: the stand-in peers left no summary"
}

run_child "$build_dir/tools/showsettings/showsettings" || true

lodgefeed=$build_dir/tools/lodgefeed/lodgefeed
summary=$build_dir/tools/lodgefeed/lodgefeed_summary
if [ ! -x "$lodgefeed" ] || [ ! -x "$summary" ]; then
  echo "run: lodgefeed is not built; nothing more to do"
  exit 0
fi
# One lodgefeed run; a failed run (the database went away) ends the job with its exit code.
feed() {
  echo
  echo "run: lodgefeed $*"
  local rc=0
  run_child "$lodgefeed" "$@" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "run: lodgefeed stopped with exit code $rc"
    exit "$rc"
  fi
}
# A Linux path as an option value goes after the "~" marker.
feed -create -floors 3 -min 101 -max 111

if [ "$job" = roomseed ]; then
  roomseed=$build_dir/utilities/roomseed/roomseed
  if [ ! -x "$roomseed" ]; then echo "run: roomseed is not built"; exit 1; fi
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: roomseed is a dialog and needs a display (DISPLAY or WAYLAND_DISPLAY); try xvfb-run"
    exit 1
  fi
  # roomseed works only while the product's service runs: a sleeping process named "corvel" stands in.
  mkdir -p "$demo/bin"
  ln -sf "$(command -v sleep)" "$demo/bin/corvel"
  "$demo/bin/corvel" infinity &
  service_pid=$!
  echo
  echo "run: roomseed (tenant \"Seaview Hotel\" has the rooms; close the dialog to end)"
  rc=0
  run_child "$roomseed" || rc=$?
  peers_summary
  exit "$rc"
fi

feed ~dbpath "$data/DATABASE" -checkin
feed ~dbpath "$data/DATABASE" -randomize -wakeupcalls 30 -inventory
# lodgefeed gives an occupied room a wake-up call with a chance of 1 in 11, so a run can draw none:
# then wake-up calls are drawn again, in at most four more runs.
for _ in 1 2 3 4; do
  calls=$("$summary" 2>/dev/null | sed -n 's/^ *wake-up calls *\([0-9][0-9]*\)$/\1/p' || true)
  [ "${calls:-0}" -eq 0 ] || break
  feed ~dbpath "$data/DATABASE" -wakeupcalls 30
done
echo
run_child "$summary"
peers_summary
