#!/usr/bin/env bash
# The demo job: a data folder and registry file under the build tree, the database stand-in on
# 127.0.0.1 (port 27017 unless taken) holding the demo hotel (data/demo/hotel.json) and the
# stand-ins of the product's message server, hospitality servers and activity collector
# (peerstand, on their usual ports unless taken), then lodgefeed's main job against them: create
# the rooms, check them in, randomize occupancy with wake-up calls and inventory postings, and a
# summary read back from the database and from the stand-in peers.
# With "roomseed" as the second argument, the rooms are created and then the roomseed dialog runs
# against the same database, with a stand-in of the product's service "corvel" running.
set -euo pipefail
build_dir=${1:?build folder}
job=${2:-lodgefeed}
case "$job" in
  lodgefeed|roomseed) ;;
  *) echo "run: unknown job '$job' (use: lodgefeed or roomseed)"; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=$build_dir/demo
data=$demo/vs
mkdir -p "$data"/{DATABASE,TRACELOGS,TEMPLATES,VMUSER,VMSYSTEM,LANGUAGE,SCHEDEVENTS,TEMP} "$demo/kobj"
# The languages of the demo hotel are installed.
mkdir -p "$data/LANGUAGE/101" "$data/LANGUAGE/102"
# The scheduled events of the last run went with its database.
rm -rf "$data"/VMUSER/*/SCHEDEVENTS
chmod 0770 "$demo/kobj"
if [ -d "$here/data/TEMPLATES" ]; then cp -r "$here/data/TEMPLATES/." "$data/TEMPLATES/"; fi
if [ -d "$here/data/DATABASE" ]; then cp -r "$here/data/DATABASE/." "$data/DATABASE/"; fi
# The random guest name database is generated, not kept as a binary file.
if command -v python3 >/dev/null 2>&1; then python3 "$here/scripts/make-guestgen.py" "$data/DATABASE/guestgen.sdb"; fi

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# free_port WHAT PORT FIRST LAST: PORT when it is free, else the first free one of FIRST..LAST.
free_port() {
  local what=$1 want=$2 p
  if port_free "$want"; then echo "$want"; return; fi
  for p in $(seq "$3" "$4"); do
    if port_free "$p"; then echo "run: port $want is in use; $what takes port $p" >&2; echo "$p"; return; fi
  done
  echo "$want"
}
port=$(free_port "the database stand-in" 27017 27100 27199)
# The hospitality servers, each on the base port plus its number: server 0 (rooms without a server
# of their own) and those of the demo hotel (its "hostel" records).
servers=0,1
if command -v python3 >/dev/null 2>&1; then
  servers=$(python3 -c 'import json,sys; print(",".join(str(n) for n in sorted({0} | {int(h["_id"]) for h in json.load(open(sys.argv[1]))["corvel"]["hostel"]})))' \
    "$here/data/demo/hotel.json" 2>/dev/null) || servers=0,1
fi
msg_port=$(free_port "the message-server stand-in" 10020 27200 27299)
activity_port=$(free_port "the activity-collector stand-in" 10001 27300 27399)
hostel_base=10100
for base in 10100 $(seq 27400 20 27980); do
  taken=0
  for n in ${servers//,/ }; do port_free $((base + n)) || taken=1; done
  if [ "$taken" -eq 0 ]; then hostel_base=$base; break; fi
done
[ "$hostel_base" -eq 10100 ] || echo "run: the hospitality-server ports are in use; their stand-ins take base port $hostel_base"

export CORVEL_REGISTRY=$demo/registry.ini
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

server_pid=
service_pid=
peers_pid=
stop() { if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi; }
cleanup() { stop "$service_pid"; stop "$peers_pid"; stop "$server_pid"; }
trap cleanup EXIT

if [ -x "$build_dir/tools/minimongod/minimongod" ]; then
  # Every run starts from the demo hotel; what it writes stays in $demo/db until the next run.
  rm -rf "$demo/db"
  mkdir -p "$demo/db"
  "$build_dir/tools/minimongod/minimongod" --bind 127.0.0.1 --port "$port" --dbpath "$demo/db" \
    --load "$here/data/demo/hotel.json" >"$demo/minimongod.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 50); do port_free "$port" || break; sleep 0.1; done
  echo "run: database stand-in minimongod on 127.0.0.1:$port (data kept in $demo/db)"
fi

peerstand=$build_dir/tools/peerstand/peerstand
if [ -x "$peerstand" ]; then
  rm -f "$demo/peerstand.log" "$demo/peers-summary.txt"
  "$peerstand" --hostel-servers "$servers" --log "$demo/peerstand.log" --summary "$demo/peers-summary.txt" \
    >"$demo/peerstand.out" 2>&1 &
  peers_pid=$!
  for _ in $(seq 1 50); do
    grep -q '^peerstand: ready$' "$demo/peerstand.out" 2>/dev/null && break
    kill -0 "$peers_pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^peerstand: ready$' "$demo/peerstand.out"; then
    sed -n 's/^peerstand: \(.* on .*\)$/run: stand-in \1/p' "$demo/peerstand.out"
    echo "run: what the stand-in peers receive is logged in $demo/peerstand.log"
  else
    cat "$demo/peerstand.out"
    echo "run: the stand-in peers did not start"
    stop "$peers_pid"
    peers_pid=
  fi
fi
# Stops the stand-in peers and prints what they saw.
peers_summary() {
  [ -n "$peers_pid" ] || return 0
  stop "$peers_pid"
  peers_pid=
  echo
  cat "$demo/peers-summary.txt" 2>/dev/null || echo "run: the stand-in peers left no summary"
}

"$build_dir/tools/showsettings/showsettings"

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
  "$lodgefeed" "$@" || rc=$?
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
  "$roomseed" || rc=$?
  peers_summary
  exit "$rc"
fi

feed ~dbpath "$data/DATABASE" -checkin
feed ~dbpath "$data/DATABASE" -randomize -wakeupcalls 30 -inventory
echo
"$summary"
peers_summary
