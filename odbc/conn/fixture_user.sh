# Sourced by the server fixtures: the ordinary user a test server runs as.
# As root that is the system user "kvtest" (made by choose_user when
# missing; another fixture may be making it at the same moment), else the
# caller. as_user runs a command as that user.
user=kvtest

choose_user() {
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" \
      || id -u "$user" >/dev/null
  else
    user=$(id -un)
  fi
}

as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}
