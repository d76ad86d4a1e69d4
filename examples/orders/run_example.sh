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

# The scratch folder is removed only when this script made it.
marker=.kv_orders_scratch
if [ -e "$scratch" ]; then
  if [ ! -e "$scratch/$marker" ] && [ -n "$(ls -A "$scratch" 2>/dev/null)" ]; then
    echo "run_example.sh: $scratch exists and was not made by this script; not touching it" >&2
    exit 1
  fi
  rm -rf "$scratch"
fi
mkdir -p "$scratch/out"
: > "$scratch/$marker"

driver() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib64/odbc /usr/lib/odbc /usr/local/lib/odbc; do
    if [ -f "$d/$1" ]; then echo "$d/$1"; return; fi
  done
}
sqlite=$(driver libsqlite3odbc.so)
postgres=$(driver psqlodbcw.so)
{
  if [ -n "$sqlite" ]; then printf '[KvOrdersSQLite]\nDriver=%s\n\n' "$sqlite"; fi
  if [ -n "$postgres" ]; then printf '[KvOrdersPostgreSQL]\nDriver=%s\n\n' "$postgres"; fi
} > "$scratch/odbcinst.ini"
: > "$scratch/odbc.ini"
export ODBCSYSINI=$scratch ODBCINI=$scratch/odbc.ini

args=(--definition "$here/orders.krs" --script "$here/orders.sql" --out "$scratch/out")
if [ -n "$connect" ]; then
  # Through the environment: the string may hold a password.
  export KV_ORDERS_CONNECT=$connect
else
  unset KV_ORDERS_CONNECT
  args+=(--database "$scratch/orders.db")
fi
exec "$bin/kv_orders" "${args[@]}" "$@"
