# Sourced by the run scripts of the orders examples: make_scratch SCRATCH
# makes the scratch folder afresh (removing it only when a run script made
# it) with out/ inside; register_drivers SCRATCH registers the SQLite ODBC
# driver (and the PostgreSQL and MariaDB ones, where installed) for this
# run only, through ODBCSYSINI and ODBCINI, with no system-wide data source.
make_scratch() {
  local scratch=$1 marker=.kv_orders_scratch
  if [ -e "$scratch" ]; then
    if [ ! -e "$scratch/$marker" ] && [ -n "$(ls -A "$scratch" 2>/dev/null)" ]; then
      echo "$(basename "$0"): $scratch exists and was not made by this script; not touching it" >&2
      exit 1
    fi
    rm -rf "$scratch"
  fi
  mkdir -p "$scratch/out"
  : > "$scratch/$marker"
}

odbc_driver() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib64/odbc /usr/lib/odbc /usr/local/lib/odbc; do
    if [ -f "$d/$1" ]; then echo "$d/$1"; return; fi
  done
}

register_drivers() {
  local scratch=$1 sqlite postgres mariadb
  sqlite=$(odbc_driver libsqlite3odbc.so)
  postgres=$(odbc_driver psqlodbcw.so)
  mariadb=$(odbc_driver libmaodbc.so)
  {
    if [ -n "$sqlite" ]; then printf '[KvOrdersSQLite]\nDriver=%s\n\n' "$sqlite"; fi
    if [ -n "$postgres" ]; then printf '[KvOrdersPostgreSQL]\nDriver=%s\n\n' "$postgres"; fi
    if [ -n "$mariadb" ]; then printf '[KvOrdersMariaDB]\nDriver=%s\n\n' "$mariadb"; fi
  } > "$scratch/odbcinst.ini"
  : > "$scratch/odbc.ini"
  export ODBCSYSINI=$scratch ODBCINI=$scratch/odbc.ini
}
