#!/usr/bin/env bash
# Starts and stops the PostgreSQL server that the ODBC interface's tests use.
#   pg_fixture.sh start STATE   initdb in a new temporary folder, start the
#                               server on a free loopback port (another one
#                               when that was taken meanwhile), write STATE
#   pg_fixture.sh stop STATE    stop the server and remove its folder
# The server runs as an ordinary user: as root, the system user "kvtest"
# (made here when missing).
set -euo pipefail
action=$1
state=$2
# shellcheck source=fixture_user.sh
. "$(dirname "$0")/fixture_user.sh"
# shellcheck source=fixture_port.sh
. "$(dirname "$0")/fixture_port.sh"

bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ]; then echo "$d"; return; fi
  done
  if command -v initdb >/dev/null; then dirname "$(command -v initdb)"; return; fi
  echo "pg_fixture: initdb not found (package postgresql)" >&2
  exit 1
}

case "$action" in
  start)
    bin=$(bindir)
    choose_user
    dir=$(mktemp -d /tmp/kvpg.XXXXXX)
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
    password=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 24)
    (umask 077; printf '%s\n' "$password" > "$dir/pw")
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir/pw"
    as_user "$bin/initdb" -D "$dir/data" -U "$user" --pwfile="$dir/pw" --auth=scram-sha-256 -E UTF8 \
      --locale=C --no-sync > "$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pw"
    for attempt in $(seq 1 "$port_attempts"); do
      port=$(pick_port "$attempt")
      rm -f "$dir/server.log"
      as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=100" start \
        >/dev/null 2>"$dir/pg_ctl.log" && break
      if [ "$attempt" -eq "$port_attempts" ] || ! port_was_taken "$dir/server.log"; then
        cat "$dir/pg_ctl.log" "$dir/server.log" >&2
        exit 1
      fi
    done
    (umask 077; printf 'dir=%s\nport=%s\nuser=%s\npassword=%s\nbin=%s\n' \
      "$dir" "$port" "$user" "$password" "$bin" > "$state")
    echo "PostgreSQL on 127.0.0.1:$port in $dir"
    ;;
  stop)
    [ -f "$state" ] || exit 0
    dir=$(sed -n 's/^dir=//p' "$state")
    bin=$(sed -n 's/^bin=//p' "$state")
    user=$(sed -n 's/^user=//p' "$state")
    as_user "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    case "$dir" in /tmp/kvpg.*) rm -rf "$dir" ;; esac
    rm -f "$state"
    ;;
  *)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
