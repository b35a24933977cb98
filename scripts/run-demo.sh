#!/usr/bin/env bash
# The demo job: a data folder and registry file under the build tree, the database stand-in on
# 127.0.0.1 (port 27017 unless taken), then the programs' main job against it.
set -euo pipefail
build_dir=${1:?build folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=$build_dir/demo
data=$demo/vs
mkdir -p "$data"/{DATABASE,TRACELOGS,TEMPLATES,VMUSER,VMSYSTEM,LANGUAGE,SCHEDEVENTS,TEMP} "$demo/kobj"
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
cleanup() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

if [ -x "$build_dir/tools/minimongod/minimongod" ]; then
  "$build_dir/tools/minimongod/minimongod" --bind 127.0.0.1 --port "$port" --dbpath "$demo/db" \
    >"$demo/minimongod.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 50); do port_free "$port" || break; sleep 0.1; done
  echo "run: database stand-in minimongod on 127.0.0.1:$port (data kept in $demo/db)"
fi

"$build_dir/tools/showsettings/showsettings"
