#!/usr/bin/env bash
# Starts the real program and checks that its main window comes up, then
# closes it. $1: offscreen or xvfb; $2: the program; $3 (optional): a damaged
# settings file to start with, which must end up moved aside and be named in
# the log; "deeply-nested" for 200,000 nested arrays, made here.
set -u
mode=$1 program=$2 settings=${3:-}
. "$(dirname "$0")/../../../testing/program-under-test.sh"
out=$(mktemp) nested=$(mktemp) pid=
trap '[ -n "$pid" ] && end_program "$pid"; stop_xvfb; rm -f "$out" "$nested"' EXIT
export HOME=$(mktemp -d) XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME=
# Under test: nothing leaves the machine (the reachability check included).
export QV_REPORT_WINDOW_SHOWN=1 QV_TESTING=1
if [ "$settings" = deeply-nested ]; then
  { printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">'
    yes '<array>' | head -n 200000 | tr -d '\n'
    yes '</array>' | head -n 200000 | tr -d '\n'
    printf '</plist>\n'; } >"$nested"
  settings=$nested
fi
if [ -n "$settings" ]; then
  mkdir -p "$HOME/.config/Quorvane" && cp "$settings" "$HOME/.config/Quorvane/Quorvane.plist"
fi
if [ "$mode" = xvfb ]; then
  command -v Xvfb >/dev/null || exit 77
  start_xvfb || exit 1
else
  export QT_QPA_PLATFORM=offscreen
fi
"$program" >"$out" 2>&1 & pid=$!
if ! wait_for_line "$out" 'window shown: Quorvane' 45; then
  echo "no window in 45 s"; cat "$out"; print_stacks "$pid"; exit 1
fi
# The launch's end (stores read, source list filled, first cycle queued) is
# reported once; the start-up benchmarks wait for it.
wait_for_line "$out" '^launch finished$' 10
if [ "$(grep -c '^launch finished$' "$out")" -ne 1 ]; then
  echo "the launch's end was not reported once"; cat "$out"; print_stacks "$pid"; exit 1
fi
if [ "$mode" = xvfb ] && command -v xwininfo >/dev/null; then
  xwininfo -root -tree | grep -q '"Quorvane"' || { echo "no X window titled Quorvane"; exit 1; }
fi
end_program "$pid"; pid=
if [ -n "$settings" ]; then
  aside=$(ls "$HOME/.config/Quorvane/" | grep -c '^Quorvane.plist.damaged-')
  [ "$aside" -eq 1 ] || { echo "damaged settings not kept aside"; ls -la "$HOME/.config/Quorvane"; cat "$out"; exit 1; }
  cmp -s "$settings" "$HOME/.config/Quorvane/"Quorvane.plist.damaged-* || { echo "the kept file differs"; exit 1; }
  # At the default log level too.
  grep -q 'Quorvane.plist could not be read' "$out" || { echo "the log does not name the damaged settings"; cat "$out"; exit 1; }
fi
rm -rf "$HOME"
exit 0
