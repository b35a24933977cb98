#!/usr/bin/env bash
# One-command set-up: installs the missing Debian packages, configures and builds.
#   ./setup.sh          set up and build
#   ./setup.sh run      set up, build the programs the demo job runs (no tests or benchmarks),
#                       start the stand-ins of the database and of the product's peers and run it
#   ./setup.sh run roomseed   the same peers and database with the demo rooms, then the roomseed dialog
#   ./setup.sh test     set up, build and run every test (with CI=true also the sanitizer
#                       and fuzz passes)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
mode=${1:-build}
build_dir=${CORVEL_BUILD_DIR:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)
# Compiler cache entries are shared between clones of the repository (paths below it are hashed
# relative to it), so a second checkout on the same machine builds from the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

packages=(
  build-essential cmake ninja-build pkg-config git
  libpoco-dev libssl-dev openssl ca-certificates
  libmongoc-dev libbson-dev libzmq3-dev cppzmq-dev
  qt6-base-dev libespeak-ng-dev libsamplerate0-dev espeak-ng-data
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  python3 python3-pymongo ccache fonts-dejavu-core
  clang libclang-rt-14-dev
)

say() { printf 'setup: %s\n' "$*"; }

install_missing() {
  local missing=()
  local p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "all packages present"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    say "missing packages: ${missing[*]}"
    say "run this script as root (or install them with: sudo apt-get install ${missing[*]})"
    exit 3
  fi
  say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR "[TARGET ...]" -- cmake options (no targets: everything)
configure_and_build() {
  local dir=$1 targets=$2; shift 2
  mkdir -p "$dir"
  cmake -S "$here" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || {
    cat "$dir/configure.log"; say "configure failed ($dir)"; exit 1; }
  grep -E '^-- corvel:' "$dir/configure.log" || true
  local known=() t
  if [ -n "$targets" ]; then
    # A program whose dependencies are missing has no target; the demo job says it is not built.
    for t in $targets; do
      if ninja -C "$dir" -t query "$t" >/dev/null 2>&1; then known+=("$t"); fi
    done
    [ ${#known[@]} -gt 0 ] || return 0
    cmake --build "$dir" -j "$jobs" --target "${known[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" || { report_failures "$dir"; return 1; }
}

# After a failed run, the last lines of the output say why: where each failed test failed (from
# the run's log), and whether it fails again when run alone.
report_failures() {
  local dir=$1 log="$1/Testing/Temporary/LastTest.log" failed="$1/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed" ] || return 0
  local where="" name
  while IFS= read -r name; do
    where+=$(awk -v t="$name" '
        index($0, " Test: ") && substr($0, index($0, " Test: ") + 7) == t { on = 1; next }
        on && /^<end of output>$/ { exit }
        on' "$log" 2>/dev/null \
      | grep -E -A4 'Failure$|^FAIL|Timeout|timed out' 2>/dev/null | head -n 15 | awk -v t="$name" 'BEGIN { sub(/ +#.*/, "", t) } { print "  " t ": " $0 }' || true)
    where+=$'\n'
  done < <(cut -d: -f2- "$failed")
  say "the failed tests, each run once more alone:"
  ctest --test-dir "$dir" --rerun-failed --timeout 600 2>&1 | grep -E 'Test +#' || true
  say "where the failed tests failed in the run:"
  printf '%s' "$where"
}

install_missing
mkdir -p "$build_dir"
# The demo job needs only its programs (and their libraries); every other mode builds everything.
demo_programs=""
if [ "$mode" = run ]; then
  demo_programs="minimongod peerstand showsettings lodgefeed lodgefeed_summary"
  if [ "${2:-lodgefeed}" = roomseed ]; then demo_programs="$demo_programs roomseed"; fi
fi
# Two set-ups on one build folder (one checkout whose demo is run twice at once) configure and
# build it one after the other; the lock is not kept by what runs afterwards.
( flock 7 && configure_and_build "$build_dir" "$demo_programs" -DCMAKE_BUILD_TYPE=RelWithDebInfo ) \
  7>"$build_dir/.setup.lock"

case "$mode" in
  build)
    say "built in $build_dir"
    ;;
  run)
    exec "$here/scripts/run-demo.sh" "$build_dir" "${2:-lodgefeed}"
    ;;
  test)
    status=0
    if [ "${CI:-}" = "true" ] || [ "${CORVEL_FULL_TESTS:-}" = "1" ]; then
      say "sanitizer pass (AddressSanitizer, UndefinedBehaviorSanitizer): library tests"
      mkdir -p "$build_dir-asan"
      configure_and_build "$build_dir-asan" "" -DCMAKE_BUILD_TYPE=Debug -DCORVEL_SANITIZE=ON \
        -DCORVEL_BUILD_PROGRAMS=OFF -DCORVEL_BUILD_BENCH=OFF
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_tests "$build_dir-asan" -L lib || status=1
      if command -v clang++ >/dev/null; then
        say "fuzz pass (libFuzzer, bounded time)"
        mkdir -p "$build_dir-fuzz"
        CC=clang CXX=clang++ configure_and_build "$build_dir-fuzz" fuzzers -DCMAKE_BUILD_TYPE=Debug \
          -DCORVEL_BUILD_FUZZ=ON -DCORVEL_BUILD_PROGRAMS=OFF -DCORVEL_BUILD_BENCH=OFF
        run_tests "$build_dir-fuzz" -L fuzz || status=1
      fi
    fi
    say "test pass: every test of the main build"
    run_tests "$build_dir" || status=1
    exit $status
    ;;
  *)
    say "unknown mode '$mode' (use: build, run or test)"
    exit 2
    ;;
esac
