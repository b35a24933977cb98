#!/usr/bin/env bash
# setup.sh keeps its logs inside the build folder: run it with stand-in cmake and dpkg-query
# programs on PATH and a build folder in a temporary folder, then look at what it left beside it.
set -euo pipefail
setup=${1:?path of setup.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/parent"
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/bin/sh
printf 'install ok installed'
SH
cat >"$tmp/bin/cmake" <<'SH'
#!/bin/sh
echo "-- corvel: configured"
SH
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/cmake"

fail() { echo "FAIL: $*"; exit 1; }
PATH="$tmp/bin:$PATH" CORVEL_BUILD_DIR="$tmp/parent/build" "$setup" >"$tmp/out" 2>&1 ||
  { cat "$tmp/out"; fail "setup.sh failed"; }
left=$(cd "$tmp/parent" && ls -A)
[ "$left" = "build" ] || fail "beside the build folder: $left"
[ -s "$tmp/parent/build/configure.log" ] || fail "no configure.log in the build folder"
grep -q '^-- corvel: configured' "$tmp/out" || { cat "$tmp/out"; fail "configure summary not shown"; }
echo "ok"
