#!/usr/bin/env bash
# Measures speed: set-up, a release build of its own (build/bench: tests
# off, benchmarks on), every benchmark run in turn, then one table of every
# ratio line on standard output:
#   benchmark, measured, baseline, ratio, goal, and "ok" or "short".
# A benchmark's full output is kept in build/bench/results/NAME.txt.
#   bash scripts/bench.sh [NAME...]   only the benchmarks bench_NAME
# After the table: the benchmarks' wall time (the build not
# counted) and each benchmark that ran past 3 minutes, whose untimed set-up
# is the first place to look.
# Exits non-zero when a benchmark failed (its line reads "failed").
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
build=${KV_BENCH_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON >/dev/null || exit 1
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(sed -n 's/^[[:space:]]*kv_bench(\([a-z0-9_]*\) .*/\1/p' bench/CMakeLists.txt | sort -u)
fi
targets=()
for n in "${names[@]}"; do targets+=("bench_$n"); done
cmake --build "$build" -j "${KV_BENCH_JOBS:-6}" --target "${targets[@]}" >/dev/null || {
  echo "bench.sh: the release build failed" >&2
  exit 1
}
results=$build/results
mkdir -p "$results"
status=0
table=$(mktemp)
slow=()
run_start=$SECONDS
for n in "${names[@]}"; do
  exe=$build/bin/bench_$n
  out=$results/$n.txt
  if [ ! -x "$exe" ]; then
    printf '%s\t%s\t-\t-\tfailed\t-\tshort\n' "$n" "(not built)" >> "$table"
    status=1
    continue
  fi
  echo "running bench_$n" >&2
  started=$SECONDS
  "$exe" --benchmark_color=false > "$out" 2>&1
  rc=$?
  took=$((SECONDS - started))
  [ $took -le 180 ] || slow+=("bench_$n ($((took / 60))m $((took % 60))s)")
  # Lines of the shared form: "<label>: <ratio> (measured <t>, baseline <t>, goal <= <g>)"
  # or "<label>: failed (goal ...)".
  lines=$(sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E '^.+: (failed|[0-9.]+) \((measured [^,]+, baseline [^,]+, )?goal [^)]*\)$')
  if [ -z "$lines" ]; then
    printf '%s\t%s\t-\t-\t%s\t-\t%s\n' "$n" "(no ratio line)" "$([ $rc -eq 0 ] && echo - || echo failed)" \
      "$([ $rc -eq 0 ] && echo - || echo short)" >> "$table"
  else
    while IFS= read -r line; do
      # The label may hold colons: the ratio follows the last ": " before the brackets.
      [[ $line =~ ^(.*):\ (failed|[0-9.]+)\ \((.*)\)$ ]] || continue
      label=${BASH_REMATCH[1]}
      ratio=${BASH_REMATCH[2]}
      inside=${BASH_REMATCH[3]}
      measured=-
      baseline=-
      if [[ $inside =~ ^measured\ ([^,]+),\ baseline\ ([^,]+), ]]; then
        measured=${BASH_REMATCH[1]}
        baseline=${BASH_REMATCH[2]}
      fi
      goal=${inside##*goal }
      verdict=ok
      if [ "$ratio" = failed ]; then
        verdict=short
      elif [[ $goal =~ ^\<=\ ([0-9.]+)$ ]]; then
        awk -v r="$ratio" -v g="${BASH_REMATCH[1]}" 'BEGIN { exit !(r <= g) }' || verdict=short
      else
        verdict=-
      fi
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$label" "$measured" "$baseline" "$ratio" "$goal" "$verdict" >> "$table"
    done <<< "$lines"
  fi
  [ $rc -eq 0 ] || status=1
done
{
  printf 'benchmark\tline\tmeasured\tbaseline\tratio\tgoal\tresult\n'
  cat "$table"
} | awk -F'\t' '{ for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
  END { for (r = 1; r <= n; ++r) { line = ""; for (i = 1; i <= 7; ++i) line = line sprintf("%-*s  ", w[i], cell[r, i]); sub(/ +$/, "", line); print line } }'
rm -f "$table"
wall=$((SECONDS - run_start))
printf 'benchmarks wall time: %dm %02ds (%d benchmarks, the build not counted)\n' $((wall / 60)) $((wall % 60)) ${#names[@]}
for s in "${slow[@]}"; do
  printf 'bench.sh: %s ran past 3 minutes\n' "$s"
done
exit $status
