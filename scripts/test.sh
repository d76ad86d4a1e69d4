#!/usr/bin/env bash
# Runs every test from a fresh machine: set-up, configure, build, ctest.
# The test build is -O1 -g with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KV_BUILD_DIR:-build/ci}
cmake -S . -B "$build" -G Ninja -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$(nproc)"
# intercept_tls_get_addr=0: the sanitizer runtime's guess at the bounds of a
# thread-variable block of a library loaded at run time reads the allocator's
# own header as bounds when the block starts 16 bytes into a page, and the
# leak checker then scans from a wild address and dies. The blocks are found
# without it, as memory the dynamic linker allocated.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
if [ "$status" -ne 0 ]; then
  # The failed tests' output again at the end; a test that failed only because
  # the leak checker broke down runs once more.
  python3 scripts/ctest_failures.py "$build" || exit "$status"
fi
# A short fuzz pass over the readers of outside input; a finding fails. The
# seed is fixed so that the gate is repeatable; scripts/fuzz.sh alone explores
# with a new seed each time.
KV_FUZZ_SEED=${KV_FUZZ_SEED:-1} bash scripts/fuzz.sh "${KV_FUZZ_SECONDS:-20}"
