#!/usr/bin/env bash
# The system's main job: the orders example from start to end. Set-up,
# release build, then the example in a scratch folder made afresh
# (build/release/orders-run): the SQLite database created from its script,
# the report retrieved, changed and written back, the rows saved as CSV and
# tab-separated text.
#   bash scripts/run.sh [POSTGRESQL_CONNECTION_STRING]
# With a connection string the example runs against that database instead
# (driver name KvOrdersPostgreSQL, for example
# "DRIVER={KvOrdersPostgreSQL};Servername=127.0.0.1;Port=5432;Database=shop;UID=me;PWD=secret").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
bash examples/orders/run_example.sh "$build/bin" "$build/orders-run" "${1:-}"
