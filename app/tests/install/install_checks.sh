#!/usr/bin/env bash
# Checks of an installed Quorvane. $1: the check, $2: the install root (the
# DESTDIR, or a scratch root a package was unpacked into), $3: the prefix
# inside it (/opt/Quorvane, /usr); then the check's own arguments.
#   tree BUILD                 install BUILD into ROOT (DESTDIR) with the prefix
#   files BUILD [package]      the programs the updater starts (none in the
#                              Debian package), the program's modules, every
#                              resource of the build, no demo
#   desktop                    the launcher entry, its icons, the AppStream file
#   polkit                     the update helper's action names its installed path
#   window                     the installed program shows its window offscreen
#                              with the prefix's resources, Qt Multimedia not
#                              loaded
#   opens BUILD                every resource file the build's program opens at
#                              start exists in the install, and the installed
#                              program opens nothing in the build folder
#   wmclass                    under Xvfb: StartupWMClass is the window's class
set -u
check=$1 root=$2 prefix=$3; shift 3
fail() { echo "FAIL: $*"; exit 1; }
dir=$root$prefix
program=$dir/bin/quorvane
# The build's environment must not leak into the installed program.
unset QUORVANE_RESOURCES
. "$(dirname "$0")/../../../testing/program-under-test.sh"
scratch=$(mktemp -d) pid=
trap '[ -n "$pid" ] && end_program "$pid"; stop_xvfb; rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME=
mkdir -p "$HOME"
# Qt WebEngine's own sandbox does not start under strace or as root.
export QTWEBENGINE_DISABLE_SANDBOX=1

# Starts $1 (more arguments: a command, not a shell function, to run it
# under) with the window report on, waits for the window, then ends it and
# whatever it runs under: they get a process group of their own, which is
# ended whole. Its output: $scratch/out.
run_until_window() {
  local exe=$1; shift
  QV_REPORT_WINDOW_SHOWN=1 setsid "$@" "$exe" >"$scratch/out" 2>&1 & local pid=$!
  wait_for_line "$scratch/out" '^resources: ' 45
  local shown=0
  grep -q '^window shown: Quorvane' "$scratch/out" && shown=1
  # What the started program has loaded, its window shown (without a
  # tracer, the program itself).
  [ $shown -eq 1 ] && [ $# -eq 0 ] && cp "/proc/$pid/maps" "$scratch/maps"
  # The whole group ends before the next start on this home, which would
  # otherwise find the program running and hand over to it.
  [ $shown -eq 1 ] || print_stacks "$pid"
  end_program "$pid" group
  [ $shown -eq 1 ] || { cat "$scratch/out"; return 1; }
  return 0
}

case $check in
tree)
  build=$1
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "cmake --install"; }
  [ -x "$program" ] || fail "no $program" ;;
files)
  build=$1 kind=${2:-copy}
  [ -f "$dir/bin/quorvane" ] && [ -x "$dir/bin/quorvane" ] || fail "bin/quorvane is not an installed program"
  # Only a copy the program updates itself has the root helper and the
  # installer service; the package leaves them out.
  for f in bin/quorvane-installer-service libexec/quorvane-update-helper; do
    if [ "$kind" = package ]; then
      [ ! -e "$dir/$f" ] || fail "the package carries $f"
    else
      [ -f "$dir/$f" ] && [ -x "$dir/$f" ] || fail "$f is not an installed program"
    fi
  done
  # The program's modules, each one the build made, where the program looks
  # for them (lib/quorvane beside bin; the package's lib/<triplet>/quorvane);
  # they take our classes from the program, which exports every one they need.
  if [ "$kind" = package ]; then
    moddir=$(ls -d "$dir"/lib/*-*/quorvane 2>/dev/null | head -1)
    [ -n "$moddir" ] || fail "no lib/<triplet>/quorvane in the package"
    [ ! -e "$dir/lib/quorvane" ] || fail "the package has lib/quorvane, where CPack calls ldconfig for it"
  else
    moddir=$dir/lib/quorvane
  fi
  names=$(cd "$build/lib/quorvane" && ls *.so 2>/dev/null)
  [ -n "$names" ] || fail "the build has no modules in $build/lib/quorvane"
  for name in $names; do
    module=$moddir/$name
    [ -f "$module" ] || fail "${moddir#$dir/}/$name is not installed"
    command -v nm >/dev/null && command -v ldd >/dev/null || continue
    # Ours: what the module's own libraries leave undefined.
    missing=$(comm -23 <(ldd -r "$module" 2>&1 | sed -n 's/^undefined symbol: \([^[:space:]]*\).*/\1/p' | sort -u) \
                       <(nm -D --defined-only "$dir/bin/quorvane" | awk '{print $3}' | sort -u))
    [ -z "$missing" ] || fail "the program does not export what $name needs: $missing"
  done
  # What the modules hold is not loaded by every start: the program itself
  # links no web engine, Qt Quick, sound or desktop calendar library.
  if command -v readelf >/dev/null; then
    needed=$(readelf -d "$dir/bin/quorvane" | awk '/NEEDED/ {print $NF}')
    heavy=$(grep -E 'WebEngine|Quick|Qml|Multimedia|libecal|libedataserver' <<<"$needed" || true)
    [ -z "$heavy" ] || fail "the program links what its modules are for: $heavy"
  fi
  # The demo is built on the test fakes and stays in the build tree.
  [ ! -e "$dir/bin/quorvane-demo-servers" ] || fail "the demo servers are installed"
  [ ! -e "$dir/share/quorvane/demo" ] || fail "the demo credentials are installed"
  # Every resource the build gives the program (defaults, templates,
  # pictures, sounds, sites), the demo's aside.
  (cd "$build/share/quorvane" && find . -type f ! -path './demo/*') | sort >"$scratch/built"
  [ -s "$scratch/built" ] || fail "the build has no resources"
  while read -r f; do
    cmp -s "$build/share/quorvane/$f" "$dir/share/quorvane/$f" || fail "resource $f is not installed as built"
  done <"$scratch/built" ;;
desktop)
  entry=$dir/share/applications/quorvane.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate"
  grep -qx "Exec=$prefix/bin/quorvane" "$entry" || fail "Exec does not name $prefix/bin/quorvane: $(grep ^Exec "$entry")"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  ls "$dir"/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 || fail "no hicolor icon $icon"
  metainfo=$dir/share/metainfo/com.quorvane.Quorvane.metainfo.xml
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$metainfo")
  [ "$launchable" = quorvane.desktop ] || fail "the metainfo launches '$launchable'" ;;
polkit)
  policy=$dir/share/polkit-1/actions/com.quorvane.Quorvane.update-helper.policy
  # Against polkit's own DTD where polkit is installed (pkexec brings it).
  dtd=/usr/share/polkit-1/policyconfig-1.dtd
  if [ -f "$dtd" ] && command -v xmllint >/dev/null; then
    # Without its DOCTYPE line, which names the DTD by a web address.
    sed '/<!DOCTYPE/,/\.dtd">/d' "$policy" | xmllint --noout --nonet --dtdvalid "$dtd" - ||
      fail "the action does not follow polkit's DTD"
  fi
  python3 - "$policy" "$prefix" "$root" <<'PY' || exit 1
import os, sys, xml.etree.ElementTree as ET
path, prefix, root = sys.argv[1:4]
action = ET.parse(path).getroot().find("action")
assert action is not None and action.get("id") == "com.quorvane.Quorvane.update-helper", "no action"
notes = {a.get("key"): a.text for a in action.findall("annotate")}
helper = notes.get("org.freedesktop.policykit.exec.path")
assert helper == prefix + "/libexec/quorvane-update-helper", "exec.path is %r" % helper
assert os.access(root + helper, os.X_OK), "no helper at " + root + helper
for k in ("allow_any", "allow_inactive", "allow_active"):
    assert action.find("defaults/" + k).text == "auth_admin", k
PY
  ;;
window)
  export QT_QPA_PLATFORM=offscreen
  run_until_window "$program" || fail "no window"
  used=$(sed -n 's/^resources: //p' "$scratch/out")
  [ "$used" = "$dir/share/quorvane" ] || fail "the program read its resources from '$used'"
  # Qt Multimedia loads with the first sound, in the sound module, not at start.
  [ -s "$scratch/maps" ] || fail "no map of the started program"
  ! grep -q 'libQt6Multimedia' "$scratch/maps" || fail "the started program loaded Qt Multimedia"
  ! grep -q 'quorvane-sound\.so' "$scratch/maps" || fail "the started program loaded the sound module" ;;
opens)
  build=$1
  # strace, and leave to trace (ptrace may be refused in a container).
  command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || exit 77
  export QT_QPA_PLATFORM=offscreen
  trace=(strace -f -qq -e trace=open,openat -e status=successful -o "$scratch/trace")
  run_until_window "$build/bin/quorvane" "${trace[@]}" || fail "the build's program showed no window"
  sed -n 's|.*"'"$build"'/share/quorvane/\([^"]*\)".*|\1|p' "$scratch/trace" | sort -u >"$scratch/wanted"
  [ -s "$scratch/wanted" ] || fail "the build's program opened no resource file"
  missing=0
  while read -r f; do
    [ -e "$dir/share/quorvane/$f" ] || { echo "not installed: share/quorvane/$f"; missing=1; }
  done <"$scratch/wanted"
  [ $missing -eq 0 ] || fail "resources the program opens at start are not installed"
  run_until_window "$program" "${trace[@]}" || fail "the installed program showed no window"
  if grep -F "\"$build/" "$scratch/trace" | grep -v "\"$root/" >"$scratch/leaks"; then
    cat "$scratch/leaks"; fail "the installed program opened files of the build folder"
  fi
  echo "$(wc -l <"$scratch/wanted") resource files opened at start, all installed" ;;
wmclass)
  command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xdotool >/dev/null || exit 77
  start_xvfb || fail "Xvfb did not start"
  QV_REPORT_WINDOW_SHOWN=1 "$program" >"$scratch/out" 2>&1 & pid=$!
  wait_for_line "$scratch/out" '^resources: ' 45
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --pid "$pid" --name '^Quorvane$' 2>/dev/null | head -1)
    [ -n "$window" ] && break; sleep 0.05
  done
  [ -n "$window" ] || { cat "$scratch/out"; print_stacks "$pid"; fail "no X window titled Quorvane"; }
  class=$(xprop -id "$window" WM_CLASS); end_program "$pid"; pid=
  wanted=$(sed -n 's/^StartupWMClass=//p' "$dir/share/applications/quorvane.desktop")
  # WM_CLASS(STRING) = "<instance>", "<class>": docks match the class.
  real=$(sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p' <<<"$class")
  [ -n "$wanted" ] && [ "$wanted" = "$real" ] || fail "StartupWMClass=$wanted, the window's $class" ;;
*) fail "no check $check" ;;
esac
exit 0
