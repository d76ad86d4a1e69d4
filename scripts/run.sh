#!/usr/bin/env bash
# The system's main job. Until the example application lands this builds
# everything and shows that the libraries load.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
ls -1 "$build"/bin/*.so
