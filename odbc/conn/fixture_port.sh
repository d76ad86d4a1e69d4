# Sourced by the server fixtures: the loopback port a test server binds
# itself. A port found free may be taken by another process before the
# server binds it, so a start that fails with "address in use" is made again
# on another port, at most port_attempts times.
port_attempts=${KV_FIXTURE_PORT_ATTEMPTS:-20}

# The port of an attempt (1, 2, ...). KV_FIXTURE_FIRST_PORT, when set, is the
# first attempt's port: the fixtures' own test hands in one that is taken.
pick_port() {
  if [ "$1" -eq 1 ] && [ -n "${KV_FIXTURE_FIRST_PORT:-}" ]; then
    echo "$KV_FIXTURE_FIRST_PORT"
    return
  fi
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# True when the server's log says that its port was taken.
port_was_taken() {
  grep -qi "address already in use" "$1" 2>/dev/null
}
