#!/usr/bin/env bash
# The program answers --version and --help without a window system and
# refuses an unknown option. $1: the program, $2: the expected version,
# $3: the expected build number.
set -u
program=$1 version=$2 build=$3
fail() { echo "FAIL: $*"; exit 1; }
# No display at all: an answer that opened a window would abort here.
export HOME=$(mktemp -d) QT_QPA_PLATFORM=xcb
unset DISPLAY WAYLAND_DISPLAY
trap 'rm -rf "$HOME"' EXIT

out=$("$program" --version 2>&1); rc=$?
[ $rc -eq 0 ] || fail "--version exit $rc: $out"
[ "$out" = "Quorvane $version ($build)" ] || fail "--version printed '$out'"
[ "$("$program" -v 2>&1)" = "Quorvane $version ($build)" ] || fail "-v differs from --version"

out=$("$program" --help 2>&1); rc=$?
[ $rc -eq 0 ] || fail "--help exit $rc: $out"
for option in "-h, --help" "-v, --version"; do
  grep -qF -- "$option" <<<"$out" || fail "--help does not list '$option': $out"
done
# The credentials file's form is told by the installed manual page, not by
# a source file a package does not carry.
grep -qF "(man quorvane)" <<<"$out" || fail "--help does not name the manual page: $out"
grep -qF "README" <<<"$out" && fail "--help sends the user to a README: $out"
# --demo is offered exactly where its servers are.
if [ -x "$(dirname "$program")/quorvane-demo-servers" ]; then
  grep -qF -- "--demo" <<<"$out" || fail "--help does not list --demo beside the demo servers: $out"
else
  grep -qF -- "--demo" <<<"$out" && fail "--help lists --demo without the demo servers: $out"
  out=$(QT_QPA_PLATFORM=offscreen "$program" --demo 2>&1); rc=$?
  [ $rc -eq 1 ] || fail "--demo without servers exit $rc: $out"
  grep -qF "this installation has no demo" <<<"$out" || fail "--demo without servers: $out"
fi

out=$(QT_QPA_PLATFORM=offscreen "$program" --no-such-option 2>&1); rc=$?
[ $rc -eq 2 ] || fail "unknown option exit $rc: $out"
grep -qF "Unknown option 'no-such-option'" <<<"$out" || fail "no error text: $out"
exit 0
