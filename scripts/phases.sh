# Phases of the test command and the fuzz pass, timed (sourced by both).
#   kv_phase NAME COMMAND [ARGUMENTS...]
#       Runs the command and returns its status. When KV_PHASE_LOG names a
#       file, appends "NAME WALL USER SYS" to it: seconds of wall time, and
#       the user and system time of every process the command waited for.
#   kv_phase_report
#       Prints the log as a table, with the sum of the phases.
# The CPU figures come from the shell's own account of its finished
# children, which a busy machine does not inflate as it does wall time.

kv_phase_ticks() {
  local -a f
  read -r -a f < "/proc/$BASHPID/stat"
  kv_phase_cpu=("${f[15]}" "${f[16]}")
}

kv_phase() {
  # Names of its own: a shell function run as the command shares these
  # variables and may set a plain "name" or "status" of its own.
  local kv_phase_name=$1 kv_phase_status=0 kv_phase_start=$EPOCHREALTIME
  shift
  kv_phase_ticks
  local kv_phase_before=("${kv_phase_cpu[@]}")
  "$@" || kv_phase_status=$?
  kv_phase_ticks
  if [[ -n ${KV_PHASE_LOG:-} ]]; then
    awk -v n="$kv_phase_name" -v s="$kv_phase_start" -v e="$EPOCHREALTIME" -v hz="$(getconf CLK_TCK)" \
      -v u=$((kv_phase_cpu[0] - kv_phase_before[0])) -v y=$((kv_phase_cpu[1] - kv_phase_before[1])) \
      'BEGIN { printf "%s %.1f %.1f %.1f\n", n, e - s, u / hz, y / hz }' >> "$KV_PHASE_LOG"
  fi
  return "$kv_phase_status"
}

kv_phase_report() {
  [[ -n ${KV_PHASE_LOG:-} && -s $KV_PHASE_LOG ]] || return 0
  awk 'BEGIN { printf "%-12s %9s %9s %9s\n", "phase", "wall s", "user s", "sys s" }
       { printf "%-12s %9.1f %9.1f %9.1f\n", $1, $2, $3, $4; w += $2; u += $3; s += $4 }
       END { printf "%-12s %9.1f %9.1f %9.1f\n", "total", w, u, s }' "$KV_PHASE_LOG"
}
