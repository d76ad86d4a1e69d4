#!/usr/bin/env bash
# A fuzz pass over every reader of outside input: the clang build with the
# sanitizers and libFuzzer (build/fuzz, or the folder KV_FUZZ_BUILD_DIR names:
# one already configured for fuzzing, such as the test command's, is built as
# it stands), each fuzz/NAME_fuzz target run for
# SECONDS (default 60) from its seed corpus (fuzz/corpus/NAME) and dictionary
# (fuzz/dict/NAME.dict), side by side up to the number of cores. A crash is
# minimised into fuzz/crashes/; a table of executions, coverage and findings
# follows. Then the proof that the pass can fail: a build of the regular-
# expression compiler with one capacity check dropped must be caught.
# Exits non-zero on any finding, or when the proof is not caught.
# KV_FUZZ_SEED fixes libFuzzer's random seed, so that a pass can be repeated
# exactly (the test command sets it); unset, every pass takes a new one.
# KV_JOBS: the build's jobs and the targets run side by side (every core).
# The build and the runs are timed as two phases (scripts/phases.sh).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/phases.sh
root=$(pwd)
seconds=${1:-60}
seed=()
[[ -n ${KV_FUZZ_SEED:-} ]] && seed=(-seed="$KV_FUZZ_SEED")
build=$(realpath -m "${KV_FUZZ_BUILD_DIR:-build/fuzz}")
jobs_max=${KV_JOBS:-$(nproc)}
if ! command -v clang++ >/dev/null 2>&1; then bash scripts/setup.sh; fi
build_targets() {
  if ! grep -qx 'KV_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null || return
  fi
  cmake --build "$build" -j "$jobs_max" --target kv_fuzz_all
}
kv_phase fuzz-build build_targets

work="$build/fuzz-work"
rm -rf "$work"
mkdir -p "$work" fuzz/crashes
targets=()
pending=$(grep -v '^#' fuzz/pending.txt 2>/dev/null || true)
for f in fuzz/*_fuzz.cpp; do
  name=$(basename "$f" _fuzz.cpp)
  if grep -qx "$name" <<<"$pending"; then
    echo "fuzz: $name is pending (fuzz/pending.txt), not run" >&2
    continue
  fi
  targets+=("$name")
done

# One target: its own copy of the corpus, crashes kept beside it.
run_target() {
  local name=$1 time=$2 bin=$3 seeds=${4:-$1}
  local dir="$work/$name"
  mkdir -p "$dir/corpus"
  local dict=()
  [[ -f $root/fuzz/dict/$seeds.dict ]] && dict=(-dict="$root/fuzz/dict/$seeds.dict")
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/fuzz/lsan.supp" \
    "$bin" -max_total_time="$time" -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    "${seed[@]}" -artifact_prefix="$dir/" "${dict[@]}" "$dir/corpus" "$root/fuzz/corpus/$seeds" >"$dir/log" 2>&1) || true
}

fuzz_pass() {
  for name in "${targets[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs_max )); do sleep 0.2; done
    run_target "$name" "$seconds" "$build/bin/${name}_fuzz" &
  done
  proof_time=$(( seconds < 20 ? seconds : 20 ))
  run_target regex_broken "$proof_time" "$build/bin/regex_broken_fuzz" regex &
  wait

  findings_total=0
  failed_targets=0
  printf '%-12s %12s %10s %9s\n' target executions coverage findings
  for name in "${targets[@]}"; do
    dir="$work/$name"
    # A target that fails on its first input prints no coverage line (and one
    # that cannot start, no statistics): read what is there.
    execs=$( { grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" || true; } | tail -1 | awk '{print $2}')
    cov=$( { grep -o 'cov: [0-9]*' "$dir/log" || true; } | tail -1 | awk '{print $2}')
    findings=0
    for crash in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
      [[ -e $crash ]] || continue
      findings=$((findings + 1))
      kind=$(basename "$crash" | cut -d- -f1)
      out="fuzz/crashes/$name-$kind-$(sha1sum "$crash" | cut -c1-12)"
      (cd "$dir" && "$build/bin/${name}_fuzz" -minimize_crash=1 -runs=2000 -max_total_time=30 -timeout=20 -rss_limit_mb=2048 \
        -exact_artifact_path="$root/$out" "$crash" >"$crash.minimize.log" 2>&1) || true
      [[ -e $out ]] || cp "$crash" "$out"
      echo "finding: $name ($kind) -> $out" >&2
      grep -m3 -E 'ERROR|promise broken|SUMMARY' "$dir/log" >&2 || true
    done
    findings_total=$((findings_total + findings))
    (( findings == 0 )) || failed_targets=$((failed_targets + 1))
    printf '%-12s %12s %10s %9s\n' "$name" "${execs:-0}" "${cov:-0}" "$findings"
  done

  proof=0
  for crash in "$work/regex_broken"/crash-*; do [[ -e $crash ]] && proof=1; done
  if (( proof )); then
    echo "proof: the broken regular-expression compiler was caught"
  else
    echo "proof: the broken regular-expression compiler was NOT caught: the pass cannot fail" >&2
  fi
  # The targets and the proof, counted as a test runner counts.
  passed=$(( ${#targets[@]} - failed_targets + proof ))
  failed=$(( failed_targets + 1 - proof ))
  echo "fuzz: $passed passed, $failed failed"
  (( findings_total == 0 && proof == 1 ))
}
kv_phase fuzz-run fuzz_pass
