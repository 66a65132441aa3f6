#!/usr/bin/env bash
# Names every test that failed and then passed on its second run (ctest --repeat until-pass), from
# the log of the last ctest run: such a test counts as passed, so its fault, which comes and goes,
# would otherwise go unseen.  Prints nothing when there is none; always succeeds.
#
# The log has one record per run of a test, in the order the runs ended; each record ends with
# its outcome ("Test Passed.", "Test Failed." and the like) and then the line
# "<name>" end time: ...
set -uo pipefail
log=${1:?usage: second-runs.sh <build>/Testing/Temporary/LastTest.log}
[ -f "$log" ] || exit 0
names=$(awk '
  /^Test [A-Za-z ]+\.$/ { outcome = $0; next }
  /^".*" end time: / {
    name = $0
    sub(/^"/, "", name)
    sub(/" end time: .*$/, "", name)
    if (outcome == "Test Passed.") {
      if (failed[name] && !named[name]) { print name; named[name] = 1 }
    } else if (outcome != "") {
      failed[name] = 1
    }
    outcome = ""
  }' "$log")
[ -z "$names" ] && exit 0
echo
echo "Passed only on their second run (a fault that comes and goes):"
while IFS= read -r name; do echo "  $name"; done <<<"$names"
exit 0
