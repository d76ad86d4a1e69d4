#!/usr/bin/env bash
# The server fixtures start on another port when the one they found free is
# taken before the server binds it: each is handed a port that a listener
# here holds, and must come up on another one, and answer there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/kvfixports.XXXXXX)
holder=
cleanup() {
  for f in pg mariadb; do [ -f "$scratch/$f.state" ] && bash "$here/${f}_fixture.sh" stop "$scratch/$f.state"; done
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A listener on a port of its own until this script ends.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
with open(sys.argv[1], "w") as f:
    f.write(str(s.getsockname()[1]))
while True:
    time.sleep(60)
' "$scratch/held.tmp" &
holder=$!
for _ in $(seq 1 100); do [ -s "$scratch/held.tmp" ] && break; sleep 0.05; done
held=$(cat "$scratch/held.tmp")
[ -n "$held" ] || { echo "no port held" >&2; exit 1; }

answers() {
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5).close()' "$1"
}

for f in pg mariadb; do
  KV_FIXTURE_FIRST_PORT=$held bash "$here/${f}_fixture.sh" start "$scratch/$f.state" >/dev/null
  port=$(sed -n 's/^port=//p' "$scratch/$f.state")
  if [ "$port" = "$held" ]; then
    echo "$f: started on the port that was taken" >&2
    exit 1
  fi
  answers "$port" || { echo "$f: nothing answers on port $port" >&2; exit 1; }
  bash "$here/${f}_fixture.sh" stop "$scratch/$f.state"
  echo "$f: the taken port $held was passed over for $port"
done
