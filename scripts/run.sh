#!/usr/bin/env bash
# The system's main job: the orders example from start to end. Set-up,
# release build, then in scratch folders made afresh the engine's C-level
# example (build/release/orders-run: the SQLite database created from its
# script, the report retrieved, changed and written back, the rows saved as
# CSV and tab-separated text) and the orders application, the same work as
# a script application run from its executable (build/release/orders-app-run:
# its window's Rowpane control retrieves, changes, updates in one
# transaction, retrieves again, saves CSV and XLSX, prints to a PDF file, and
# the window's picture is saved as out/window.png).
#   bash scripts/run.sh [CONNECTION_STRING]
# With a connection string both run against that database instead: a
# PostgreSQL one (driver name KvOrdersPostgreSQL, for example
# "DRIVER={KvOrdersPostgreSQL};Servername=127.0.0.1;Port=5432;Database=shop;UID=me;PWD=secret")
# or a MariaDB one (driver name KvOrdersMariaDB, for example
# "DRIVER={KvOrdersMariaDB};Server=127.0.0.1;Port=3306;Database=shop;UID=me;PWD=secret").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
bash examples/orders/run_example.sh "$build/bin" "$build/orders-run" "${1:-}"
echo "--- the orders application"
bash examples/orders-app/run_app.sh "$build/bin" "$build/orders-app-run" "${1:-}"
