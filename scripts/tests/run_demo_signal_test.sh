#!/usr/bin/env bash
# The demo job in its roomseed form stopped by SIGTERM, SIGINT or SIGHUP while the dialog is open
# (offscreen): the job ends, and nothing it started keeps running, the dialog included.
#   run_demo_signal_test.sh SCRIPT BUILD_DIR
set -uo pipefail
script=${1:?run-demo.sh}
build=${2:?build folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvel-demo-XXXXXX")
started=()
finish() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
for program in tools/minimongod/minimongod tools/showsettings/showsettings tools/lodgefeed/lodgefeed \
               tools/lodgefeed/lodgefeed_summary tools/peerstand/peerstand utilities/roomseed/roomseed; do
  mkdir -p "$work/build/$(dirname "$program")"
  ln -s "$build/$program" "$work/build/$program"
done
fail() { echo "FAIL: $*"; echo "----- output"; cat "$work/out"; exit 1; }
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
# Waits (up to $1 tenths of a second) until the command succeeds.
eventually() {
  local limit=$1 _
  shift
  for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
dialog_open() {
  grep -q '^run: roomseed (' "$work/out" || return 1
  local p
  for p in $(descendants "$job"); do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = roomseed ] && return 0; done
  return 1
}

for signal in TERM INT HUP; do
  # (A job started in the background of a script ignores SIGINT unless it is given back.)
  QT_QPA_PLATFORM=offscreen env --default-signal=INT bash "$script" "$work/build" roomseed >"$work/out" 2>&1 &
  job=$!
  eventually 600 dialog_open || fail "SIG$signal: the dialog did not open"
  sleep 0.5
  mapfile -t started < <(descendants "$job")
  kill -s "$signal" "$job"
  eventually 300 gone "$job" || fail "SIG$signal: the job still runs"
  wait "$job"
  rc=$?
  [ "$rc" -ne 0 ] || fail "SIG$signal: the job ended with exit code 0"
  for pid in "${started[@]}"; do
    eventually 100 gone "$pid" ||
      fail "SIG$signal: $(cat "/proc/$pid/comm" 2>/dev/null) ($pid), started by the job, still runs"
  done
  echo "SIG$signal: the job ended with exit code $rc and left nothing running"
done
