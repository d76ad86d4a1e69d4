#!/usr/bin/env bash
# Keeps the run times of the longest tests of a build's last ctest run
# (BUILD, build/ci by default, or the records file itself, as
# scripts/time_test.sh keeps it) in tests/ctest-costs.txt. scripts/test.sh
# gives a build without records of its own these, so that ctest starts the
# longest tests first instead of meeting them last (in a fresh clone a few
# long tests at the end of the list held the whole run up). Run it after a
# run of every test on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
records=$build
[ -f "$records" ] || records=$build/Testing/Temporary/CTestCostData.txt
# A record is "NAME RUNS SECONDS" (a name may hold spaces); the list of failed
# tests after "---" is left out.
awk '/^---$/ { exit } { print $NF "\t" $0 }' "$records" | sort -t "$(printf '\t')" -k1,1 -g -r | head -n 600 |
  cut -f 2- > tests/ctest-costs.txt
echo "tests/ctest-costs.txt: $(wc -l < tests/ctest-costs.txt) tests"
