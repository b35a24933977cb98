#!/usr/bin/env bash
# The demo job: a data folder and registry file under the build tree, the database stand-in on
# 127.0.0.1 (port 27017 unless taken) holding the demo hotel (data/demo/hotel.json), then
# lodgefeed's main job against it: create the rooms, check them in, randomize occupancy with
# wake-up calls and inventory postings, and a summary read back from the database.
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
chmod 0770 "$demo/kobj"
if [ -d "$here/data/TEMPLATES" ]; then cp -r "$here/data/TEMPLATES/." "$data/TEMPLATES/"; fi
if [ -d "$here/data/DATABASE" ]; then cp -r "$here/data/DATABASE/." "$data/DATABASE/"; fi
# The random guest name database is generated, not kept as a binary file.
if command -v python3 >/dev/null 2>&1; then python3 "$here/scripts/make-guestgen.py" "$data/DATABASE/guestgen.sdb"; fi

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=27017
if ! port_free $port; then
  for p in $(seq 27100 27199); do if port_free "$p"; then port=$p; break; fi; done
  echo "run: port 27017 is in use; the database stand-in takes port $port"
fi

export CORVEL_REGISTRY=$demo/registry.ini
cat > "$CORVEL_REGISTRY" <<INI
[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel]
DataLocation=$data
InstallLocation=$data

[Stand-in]
MongoDB=127.0.0.1:$port
KernelObjectDir=$demo/kobj
INI

server_pid=
service_pid=
stop() { if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi; }
cleanup() { stop "$service_pid"; stop "$server_pid"; }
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
  "$roomseed"
  exit 0
fi

feed ~dbpath "$data/DATABASE" -checkin
feed ~dbpath "$data/DATABASE" -randomize -wakeupcalls 30 -inventory
echo
"$summary"
