#!/usr/bin/env bash
# Two setup.sh runs on one build folder at once configure and build it one after the other: run
# them with stand-in cmake and dpkg-query programs, the cmake one noting when another is inside.
set -euo pipefail
setup=${1:?path of setup.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/bin/sh
printf 'install ok installed'
SH
cat >"$tmp/bin/cmake" <<SH
#!/bin/sh
# Inside from the configure to the end of the build.
if [ "\$1" = -S ]; then
  [ -e "$tmp/inside" ] && echo overlap >>"$tmp/overlaps"
  touch "$tmp/inside"
  sleep 1
fi
if [ "\$1" = --build ]; then
  sleep 1
  rm -f "$tmp/inside"
fi
echo "-- corvel: configured"
SH
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/cmake"

fail() { echo "FAIL: $*"; exit 1; }
PATH="$tmp/bin:$PATH" CORVEL_BUILD_DIR="$tmp/build" timeout 60 "$setup" >"$tmp/out1" 2>&1 & one=$!
PATH="$tmp/bin:$PATH" CORVEL_BUILD_DIR="$tmp/build" timeout 60 "$setup" >"$tmp/out2" 2>&1 & two=$!
wait "$one" || { cat "$tmp/out1"; fail "the first setup.sh failed"; }
wait "$two" || { cat "$tmp/out2"; fail "the second setup.sh failed"; }
[ ! -e "$tmp/overlaps" ] || fail "the two set-ups built the folder at the same time"
echo "ok"
