#!/usr/bin/env bash
# Builds Tovi and runs every test.  With TOVI_SANITIZE=1 it builds into build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build
flags=()
if [ "${TOVI_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  # Line tables are all the sanitizers' reports need.
  flags+=(-DTOVI_SANITIZE=ON -DTOVI_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
          -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
fi
[ "${CI:-}" = true ] && flags+=(-DTOVI_WERROR=ON)

jobs=$(nproc)
# A compiler run takes up to about 800 MB and a test under the sanitizers about 250 MB (the web
# engine's more), so on a machine with many cores and little memory fewer run at a time: at most
# one compiler run per 1000 MB and one test per 400 MB of what is free.
free_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
free_mb=${free_mb:-0}
fit() {  # fit <wanted> <MB each>: wanted, or fewer (at least 2) when memory is short
  local most=$((free_mb / $2))
  [ "$free_mb" -eq 0 ] || [ "$most" -ge "$1" ] && { echo "$1"; return; }
  echo $((most > 2 ? most : 2))
}
cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$(fit "$jobs" 1000)"
# The web engine (Qt WebEngine, not built with the sanitizer) frees some objects with a size of
# another type and keeps process-wide objects until exit; both are checked in our code only.
# GCC 12's sanitizer runtime takes some of glibc's dynamic thread-local blocks for an old layout
# and reads past them; the leak check at exit then dies in its tracer ("Tracer caught signal 11")
# after a test has passed, now and then, and again on a second run: that lookup is turned off.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The tests' session and settings are this run's own (each test that runs the client makes its
# own below them): a second checkout testing at the same time, or a client the user runs
# meanwhile, meets none of their shared blocks, locks, sockets or registry values.  A short path
# under /tmp, since the client's socket path must fit a Unix socket address.
session=$(mktemp -d /tmp/tovi-test.XXXXXX)
trap 'rm -rf "$session"' EXIT
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_CONFIG_HOME="$session/config"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
# The Qt tests end their application, and with it the web engine's threads, before they exit
# (tests/skin/skintestsupport.cpp); the sanitizers' checks at exit used to race those threads.
# A test that fails still gets one more run (a real error fails both), and every test that needed
# it is named where the run ends: a race that shows once in hundreds of runs on a busy machine is
# reported there without failing the whole run.
ctest_flags=(--repeat until-pass:2)
# One run in the users' locale, the other without translations, so that every CI run (.ci/run
# runs both) covers the two: the plain run, whose screenshots are looked at, in zh_CN.UTF-8 (the
# C library's, Qt's and the test servers' messages in Chinese, the windows in the CJK fonts the
# users get), the sanitizer run in C.UTF-8.
test_locale=zh_CN.UTF-8
[ "${TOVI_SANITIZE:-0}" = 1 ] && test_locale=C.UTF-8
# Most tests spend their time waiting on sockets, timers and child processes rather than computing,
# so twice as many run at a time as there are cores; a test that starts the web engine keeps about
# two cores busy and counts twice (PROCESSORS 2).
test_jobs=$(fit "$((jobs * 2))" 400)
status=0
LANG=$test_locale LC_ALL=$test_locale LANGUAGE=$test_locale \
  ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600 \
  "${ctest_flags[@]}" || status=$?
# A test that failed and passed on its second run counts as passed; name it where the run ends.
scripts/second-runs.sh "$build/Testing/Temporary/LastTest.log"
exit "$status"
