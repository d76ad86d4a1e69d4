#!/usr/bin/env bash
# Times the test command as a new machine meets it: a fresh clone of COMMIT
# (HEAD by default) in a scratch folder, the compiler cache switched off,
# then scripts/test.sh there. Prints the load before and after, the wall,
# user and system seconds of each phase (set-up, configure, gcc-syntax, build, ctest,
# fuzz-build, fuzz-run) and the counts of tests and fuzz targets that ran,
# so that a change of the build can be held against an earlier commit.
#   bash scripts/time_test.sh [COMMIT]
# KV_JOBS: jobs of the build, ctest and the fuzz pass (every core).
# KV_TIME_DIR: the scratch folder (a new one under /tmp); its clone and
# build are removed at the end unless KV_TIME_KEEP=1, the logs and the tests'
# run times (ctest-records.txt) stay.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}") || exit 2
dir=${KV_TIME_DIR:-$(mktemp -d /tmp/kv-time.XXXXXX)}
mkdir -p "$dir"
git clone -q --no-checkout "$root" "$dir/src" && git -C "$dir/src" checkout -q --detach "$commit" || exit 2
export CCACHE_DISABLE=1 KV_PHASE_LOG=$dir/phases.txt
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
(cd "$dir/src" && bash scripts/test.sh) > "$dir/test.log" 2>&1
status=$?
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
. "$root/scripts/phases.sh"
echo "commit $(git -C "$root" log -1 --format='%h %s' "$commit" | cut -c1-72)"
echo "jobs ${KV_JOBS:-$(nproc)} of $(nproc) cores; load before $load_before, after $load_after"
kv_phase_report
grep -E '^[0-9]+% tests passed' "$dir/test.log" | tail -1
grep -E '^fuzz: [0-9]+ passed' "$dir/test.log" | tail -1
echo "test command exit status $status (log: $dir/test.log)"
# The run times of the tests, for scripts/test_costs.sh.
cp "$dir/src/build/ci/Testing/Temporary/CTestCostData.txt" "$dir/ctest-records.txt" 2>/dev/null
[[ ${KV_TIME_KEEP:-0} == 1 ]] || rm -rf "$dir/src"
exit "$status"
