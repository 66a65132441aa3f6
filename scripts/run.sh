#!/usr/bin/env bash
# Runs the Tovi client against the local platform: installs whatever Debian packages are
# missing, builds into build/, starts the stand-in of the platform's servers
# (build/dist/tovi-standin) in the background, runs build/dist/tovi with the arguments given
# here, and stops the stand-in when the client ends.
#
# The stand-in is not started when build/dist/platform.ini exists: that file names the platform
# the client uses (`build/dist/tovi-standin --print-config` prints one for the stand-in).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

dist=build/dist
log=build/tovi-standin.log
standin=""

stop_standin() {
  if [ -n "$standin" ]; then
    kill -TERM "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
    standin=""
  fi
}
trap stop_standin EXIT
trap 'exit 130' INT TERM

if [ -f "$dist/platform.ini" ]; then
  echo "run.sh: $dist/platform.ini names the platform; the local stand-in is not started"
else
  "$dist/tovi-standin" >"$log" 2>&1 &
  standin=$!
  for _ in $(seq 300); do
    grep -qx ready "$log" && break
    if ! kill -0 "$standin" 2>/dev/null; then
      standin=""
      echo "run.sh: the local platform did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  if ! grep -qx ready "$log"; then
    echo "run.sh: the local platform did not come up in 30 seconds; see $log" >&2
    exit 1
  fi
  echo "run.sh: the local platform runs on 127.0.0.1 (services and ports: $log)"
fi

if [ ! -x "$dist/tovi" ]; then
  echo "run.sh: $dist/tovi was not built; see the build's output above." >&2
  exit 1
fi

# Qt WebEngine's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
status=0
"$dist/tovi" "$@" || status=$?
exit "$status"
