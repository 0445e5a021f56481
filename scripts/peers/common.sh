# shellcheck shell=bash
# Shared by the peer start/stop scripts; sourced, not run.
#
# Every peer is shared by all build folders on the machine, because its ports
# are fixed. A start reuses a healthy peer and otherwise starts one; the run
# that started it records the processes (pid and kernel start time, so a
# recycled pid is never killed) in its own state folder. Each run that uses a
# peer registers itself under /tmp/nrq-peer-<name>.users with the pid of the
# ctest that runs it; a stop only ends the processes when no other live run is
# registered, so one developer's ctest never pulls a peer away from another's.
# Start and stop of one peer are serialised with flock.

peers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=peers.conf
. "$peers_dir/peers.conf"

die() {
  echo "peer ${peer_name:-?}: $*" >&2
  exit 1
}

note() {
  echo "peer ${peer_name}: $*"
}

# peer_init NAME STATE_DIR: sets the paths and takes the lock (held until exit).
peer_init() {
  peer_name=$1
  [ -n "${2:-}" ] || die "usage: $(basename "$0") STATE_DIR"
  mkdir -p "$2" || die "cannot create state folder $2"
  state_dir="$(cd "$2" && pwd)"
  # The state folder gets wiped parts; never a system folder by mistake.
  [ "$state_dir" != / ] && [ "$state_dir" != "$HOME" ] || die "refusing $state_dir as a state folder"
  users_dir="/tmp/nrq-peer-${peer_name}.users"
  owner_file="/tmp/nrq-peer-${peer_name}.owner"
  mkdir -p "$users_dir"
  chmod 1777 "$users_dir" 2>/dev/null || true
  exec 9>>"/tmp/nrq-peer-${peer_name}.lock"
  chmod 666 "/tmp/nrq-peer-${peer_name}.lock" 2>/dev/null || true
  flock -w 180 9 || die "timed out waiting for the lock /tmp/nrq-peer-${peer_name}.lock"
}

# Kernel start time of a process (field 22 of /proc/PID/stat), empty if gone.
proc_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # The command name (field 2) may hold blanks; count fields after its ")".
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# proc_alive PID START_TIME: the very process recorded is still running.
proc_alive() {
  [ -n "$1" ] && [ -n "$2" ] && [ "$(proc_start_time "$1")" = "$2" ]
}

# The ctest (or shell) that runs this script stands for the run.
run_pid() {
  echo "$PPID"
}

user_key() {
  echo -n "$state_dir" | md5sum | cut -c1-16
}

register_user() {
  local pid
  pid=$(run_pid)
  echo "$pid $(proc_start_time "$pid") $state_dir" >"$users_dir/$(user_key)"
}

unregister_user() {
  rm -f "$users_dir/$(user_key)"
}

# Prints the state folders of other runs still alive that use the peer and
# removes the records of runs that ended without a stop.
other_live_users() {
  local f pid start dir
  for f in "$users_dir"/*; do
    [ -f "$f" ] || continue
    read -r pid start dir <"$f" || true
    if proc_alive "$pid" "$start"; then
      echo "$dir"
    else
      rm -f "$f"
    fi
  done
}

# spawn NAME LOG COMMAND...: starts a process detached from the run and
# records it in the state folder.
spawn() {
  local name=$1 log=$2
  shift 2
  # The peer must hold no descriptor of the run: not the lock (fd 9), not a
  # pipe of the ctest that started it.
  (
    for fd in "/proc/$BASHPID/fd"/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
    done
    exec setsid "$@"
  ) </dev/null >>"$log" 2>&1 &
  local pid=$!
  local start=""
  # The subshell and then setsid exec in place (a background job is no group
  # leader), so $! ends up the peer process itself.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    start=$(proc_start_time "$pid")
    [ -n "$start" ] && break
    sleep 0.05
  done
  [ -n "$start" ] || die "$name exited at once; see $log"
  echo "$pid $start $name" >>"$state_dir/pids"
}

# Ends the processes recorded in PIDFILE: TERM, then KILL after a grace time.
kill_recorded() {
  local pidfile=$1 pid start name alive
  [ -f "$pidfile" ] || return 0
  while read -r pid start name; do
    if proc_alive "$pid" "$start"; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done <"$pidfile"
  for _ in $(seq 1 50); do
    alive=0
    while read -r pid start name; do
      if proc_alive "$pid" "$start"; then alive=1; fi
    done <"$pidfile"
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  while read -r pid start name; do
    if proc_alive "$pid" "$start"; then
      echo "peer ${peer_name}: $name (pid $pid) ignored TERM, killing" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done <"$pidfile"
  rm -f "$pidfile"
}

# Ends what an earlier run of these scripts started for this peer, if that is
# still recorded (a run that died before its stop).
kill_previous_owner() {
  local dir
  [ -f "$owner_file" ] || return 0
  dir=$(cat "$owner_file")
  if [ -f "$dir/pids" ]; then
    note "ending the unhealthy instance started from $dir"
    kill_recorded "$dir/pids"
  fi
  rm -f "$owner_file"
}

claim_ownership() {
  echo "$state_dir" >"$owner_file"
  chmod 666 "$owner_file" 2>/dev/null || true
}

# wait_healthy SECONDS CHECK_FUNCTION: polls until the check passes, failing
# early if a process the run started has died.
wait_healthy() {
  local limit=$1 check=$2 deadline pid start name
  deadline=$(($(date +%s) + limit))
  while :; do
    if "$check"; then return 0; fi
    if [ -f "$state_dir/pids" ]; then
      while read -r pid start name; do
        proc_alive "$pid" "$start" || { echo "peer ${peer_name}: $name exited during start-up" >&2; return 1; }
      done <"$state_dir/pids"
    fi
    [ "$(date +%s)" -lt "$deadline" ] || { echo "peer ${peer_name}: not healthy after ${limit} s" >&2; return 1; }
    sleep 0.2
  done
}

# Shows the end of every log of the run, for a failed start.
show_logs() {
  local f
  for f in "$state_dir"/log/*.log; do
    [ -f "$f" ] || continue
    echo "----- $f (last lines)" >&2
    tail -n 30 "$f" >&2
  done
}

# peer_stop: the common stop logic; the peer's data stays for inspection. Sets
# peer_left_to to the state folder of another live run that still uses the peer
# (and then leaves it running), else to nothing.
peer_left_to=""
peer_stop() {
  local others dir
  unregister_user
  others=$(other_live_users)
  if [ -n "$others" ]; then
    peer_left_to=$(echo "$others" | head -n1)
    note "still used by another run ($peer_left_to); left running"
    return 0
  fi
  if [ ! -f "$owner_file" ]; then
    note "not started by these scripts; left running"
    return 0
  fi
  dir=$(cat "$owner_file")
  kill_recorded "$dir/pids"
  rm -f "$owner_file"
  note "stopped (it was started from $dir)"
}
