# Sourced by the shell checks that start the real program: an X server of
# their own, a wait for a line of the program's output, and an end that
# leaves nothing running.

# Starts Xvfb on a display it picks itself (two checks starting at once
# never share one) with a session bus, and exports DISPLAY for the xcb
# platform. Sets xpid.
start_xvfb() {
  local numbers
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -s "$numbers" ] && break; sleep 0.1; done
  local number
  number=$(tr -dc 0-9 <"$numbers"); rm -f "$numbers"
  [ -n "$number" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=:$number QT_QPA_PLATFORM=xcb
  start_session_bus || { echo "no session bus"; return 1; }
}

stop_xvfb() {
  if [ -n "${buspid:-}" ]; then kill "$buspid" 2>/dev/null; buspid=; fi
  [ -n "${xpid:-}" ] || return 0
  kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; xpid=
}

# A session bus of its own beside the display, as a desktop session has.
# Without one, libdbus autolaunches a bus for the display by forking the
# many-threaded program, and the child can hang on a lock another thread
# held (seen under the sanitizers): Qt's accessibility bridge then waits for
# the session bus on the window's thread, and no window ever comes. Sets
# buspid.
start_session_bus() {
  local info
  info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 1
  export DBUS_SESSION_BUS_ADDRESS=${info%%$'\n'*}
  buspid=${info##*$'\n'}
}

# wait_for_line FILE PATTERN SECONDS: whether FILE got a line matching
# PATTERN (grep -E) within SECONDS. A sanitizer build on a loaded machine
# may take many times the usual few seconds to its window.
wait_for_line() {
  local file=$1 pattern=$2 rounds=$(($3 * 20))
  for _ in $(seq "$rounds"); do grep -qE "$pattern" "$file" && return 0; sleep 0.05; done
  grep -qE "$pattern" "$file"
}

# What every thread of a program that did not get on is doing, for the log.
print_stacks() {
  command -v gdb >/dev/null || return 0
  kill -0 "$1" 2>/dev/null || return 0
  echo "--- threads of $1, which did not get on:"
  timeout 60 gdb -p "$1" -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1 |
    grep -E '^(Thread|#)' | head -400
}

# end_program PID [GROUP]: asks the program to end, gives it the time a
# sanitizer build's exit takes, then ends it for sure and reaps it. With
# GROUP, the whole process group goes (a program started under setsid with
# whatever it runs under).
end_program() {
  local target=$1
  [ -n "${2:-}" ] && target=-$1
  kill -TERM -- "$target" 2>/dev/null
  for _ in $(seq 400); do kill -0 -- "$target" 2>/dev/null || break; sleep 0.05; done
  if kill -0 -- "$target" 2>/dev/null; then
    echo "the program did not end on SIGTERM"
    print_stacks "$1"
    kill -KILL -- "$target" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}
