#!/usr/bin/env bash
# Starts and stops the MariaDB server that the database tests use, beside
# the PostgreSQL one of pg_fixture.sh.
#   mariadb_fixture.sh start STATE   a new data folder in a new temporary
#                                    folder, mariadbd on a free loopback port
#                                    (another one when that was taken
#                                    meanwhile) and a socket in that folder,
#                                    a user with
#                                    a password of its own and a database
#                                    "kvtest" in utf8mb4; writes STATE
#   mariadb_fixture.sh stop STATE    stops the server by its pid and removes
#                                    its folder
# The server runs as an ordinary user: as root, the system user "kvtest"
# (made here when missing), as the PostgreSQL fixture does.
set -euo pipefail
action=$1
state=$2
# shellcheck source=fixture_user.sh
. "$(dirname "$0")/fixture_user.sh"
# shellcheck source=fixture_port.sh
. "$(dirname "$0")/fixture_port.sh"

case "$action" in
  start)
    for tool in mariadb-install-db mariadbd mariadb; do
      if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
        echo "mariadb_fixture: $tool not found (package mariadb-server)" >&2
        exit 1
      fi
    done
    server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
    choose_user
    dir=$(mktemp -d /tmp/kvmaria.XXXXXX)
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
    as_user mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=socket \
      --skip-test-db --user="$user" > "$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }
    for attempt in $(seq 1 "$port_attempts"); do
      port=$(pick_port "$attempt")
      rm -f "$dir/server.log"
      # Small and quick: no binary log, no flush at each commit, a small pool.
      as_user "$server" --no-defaults --datadir="$dir/data" --socket="$dir/socket" --port="$port" \
        --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/server.log" --skip-name-resolve \
        --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
        --innodb-doublewrite=0 --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
        --max-connections=100 > /dev/null 2>&1 &
      starter=$!
      # Up while it has its socket and pid file; a server that ends first
      # did not start.
      for _ in $(seq 1 300); do
        [ -S "$dir/socket" ] && [ -s "$dir/pid" ] && break
        kill -0 "$starter" 2>/dev/null || break
        sleep 0.1
      done
      [ -S "$dir/socket" ] && [ -s "$dir/pid" ] && break
      if kill -0 "$starter" 2>/dev/null || [ "$attempt" -eq "$port_attempts" ] \
        || ! port_was_taken "$dir/server.log"; then
        cat "$dir/server.log" >&2 || true
        exit 1
      fi
      wait "$starter" 2>/dev/null || true
    done
    password=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 24)
    # The system user administers the server over the socket; the tests log
    # in over TCP as a user of their own that may make databases.
    as_user mariadb --no-defaults --socket="$dir/socket" -u "$user" <<SQL || { cat "$dir/server.log" >&2; exit 1; }
CREATE USER 'kvtest'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'kvtest'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE kvtest CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
SQL
    (umask 077; printf 'dir=%s\nport=%s\nuser=kvtest\npassword=%s\ndatabase=kvtest\nsocket=%s\nsystem=%s\n' \
      "$dir" "$port" "$password" "$dir/socket" "$user" > "$state")
    echo "MariaDB on 127.0.0.1:$port in $dir"
    ;;
  stop)
    [ -f "$state" ] || exit 0
    dir=$(sed -n 's/^dir=//p' "$state")
    case "$dir" in /tmp/kvmaria.*) ;; *) rm -f "$state"; exit 0 ;; esac
    if [ -s "$dir/pid" ]; then
      pid=$(cat "$dir/pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
    rm -f "$state"
    ;;
  *)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
