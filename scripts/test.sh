#!/usr/bin/env bash
# Runs every test from a fresh machine: set-up, configure, the GCC check of
# the test sources, build, ctest, then the fuzz pass; prints the time of each
# phase at the end.
# One build serves both: clang at -O1 -g with AddressSanitizer and
# UndefinedBehaviorSanitizer, every module also carrying libFuzzer's coverage
# hooks, the tests linked with the sanitizers and the fuzz targets with
# libFuzzer; the tests' and benchmarks' own code is compiled at -O0 without
# the hooks (cmake/KvBuild.cmake, kv_plain_test_code).
# KV_BUILD_DIR: the build folder (build/ci); KV_JOBS: parallel jobs of the
# build, ctest and the fuzz pass (every core); KV_PHASE_LOG: where the phase
# times are kept (BUILD/phases.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/phases.sh
build=${KV_BUILD_DIR:-build/ci}
jobs=${KV_JOBS:-$(nproc)}
export KV_JOBS=$jobs
mkdir -p "$build"
export KV_PHASE_LOG=${KV_PHASE_LOG:-$build/phases.txt}
: > "$KV_PHASE_LOG"
trap kv_phase_report EXIT
kv_phase set-up bash scripts/setup.sh
kv_phase configure env CC=clang CXX=clang++ \
  cmake -S . -B "$build" -G Ninja -DKV_SANITIZE=ON -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug
# The test sources once with GCC, syntax only and without the tests'
# precompiled header (clang's build takes them with it): a source that does
# not include what it uses stops the command here, named, as it would stop a
# plain build with GCC.
kv_phase gcc-syntax python3 scripts/gcc_syntax.py "$build"
kv_phase build cmake --build "$build" -j "$jobs"
# intercept_tls_get_addr=0: the sanitizer runtime's guess at the bounds of a
# thread-variable block of a library loaded at run time reads the allocator's
# own header as bounds when the block starts 16 bytes into a page, and the
# leak checker then scans from a wild address and dies. The blocks are found
# without it, as memory the dynamic linker allocated.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest() {
  local status=0
  # A build that has run no tests yet starts from the recorded run times of
  # the longest ones (scripts/test_costs.sh), so that they go first.
  local records=$build/Testing/Temporary/CTestCostData.txt
  if [ ! -f "$records" ] && [ -f tests/ctest-costs.txt ]; then
    mkdir -p "$(dirname "$records")"
    cp tests/ctest-costs.txt "$records"
  fi
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=$?
  if [ "$status" -ne 0 ]; then
    # The failed tests' output again at the end; a test that failed only because
    # the leak checker broke down runs once more.
    python3 scripts/ctest_failures.py "$build" || return "$status"
  fi
}
kv_phase ctest run_ctest
# A short fuzz pass over the readers of outside input; a finding fails. The
# seed is fixed so that the gate is repeatable; scripts/fuzz.sh alone explores
# with a new seed each time. It runs the targets of this build and times its
# own two phases.
KV_FUZZ_BUILD_DIR=$build KV_FUZZ_SEED=${KV_FUZZ_SEED:-1} bash scripts/fuzz.sh "${KV_FUZZ_SECONDS:-20}"
