#!/usr/bin/env bash
# Runs the orders example in a scratch folder made afresh: the SQLite ODBC
# driver (and the PostgreSQL one, where installed) registered for this run
# only through ODBCSYSINI and ODBCINI, no system-wide data source, the
# database in the folder, the saved files in its out/.
#
#   run_example.sh BIN_DIR SCRATCH [CONNECT [PROGRAM_OPTIONS...]]
#
# CONNECT, when not empty, is an ODBC connection string used in place of
# the SQLite database, for example
#   "DRIVER={KvOrdersPostgreSQL};Servername=127.0.0.1;Port=5432;Database=shop;UID=me;PWD=secret"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
scratch=$2
connect=${3:-}
shift $(( $# < 3 ? $# : 3 ))

# shellcheck source=scratch.sh
. "$here/scratch.sh"
make_scratch "$scratch"
register_drivers "$scratch"

args=(--definition "$here/orders.krs" --script "$here/orders.sql" --out "$scratch/out")
if [ -n "$connect" ]; then
  # Through the environment: the string may hold a password.
  export KV_ORDERS_CONNECT=$connect
else
  unset KV_ORDERS_CONNECT
  args+=(--database "$scratch/orders.db")
fi
exec "$bin/kv_orders" "${args[@]}" "$@"
