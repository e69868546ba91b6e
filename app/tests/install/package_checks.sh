#!/usr/bin/env bash
# Checks the Debian package: its dependencies and files, then unpacks it into
# a scratch root and runs the installed program from there.
#   package_checks.sh BUILD PACKAGE.deb   check that package
#   package_checks.sh BUILD FOLDER        make the package in FOLDER first
#                                         (cpack -G DEB), then check it
# $3, $4: the version and build number the package must carry.
set -u
build=$1 target=$2 version=$3 number=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
if [ -d "$target" ] || [ "${target%.deb}" = "$target" ]; then
  rm -rf "$target"; mkdir -p "$target"
  (cd "$build" && cpack -G DEB -B "$target") >"$target/cpack.log" 2>&1 || { cat "$target/cpack.log"; fail "cpack"; }
  deb=$(ls "$target"/quorvane_*.deb 2>/dev/null | head -1)
else
  deb=$target
fi
[ -f "$deb" ] || fail "no package"
echo "package: $deb"

info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = quorvane ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version-$number" ] || fail "version '$(field Version)', not $version-$number"
depends=$(field Depends)
echo "depends: $depends"
# Read from the libraries the programs link, not written by hand.
for lib in libc6 libqt6core6 libqt6widgets6 libqt6webenginecore6 libcurl4 libssl3 libsecret-1-0 libxml2 libecal-2.0-2 \
           libqt6multimedia6; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}') || fail "dpkg-deb --contents"
for f in ./usr/bin/quorvane ./usr/bin/quorvane-installer-service ./usr/libexec/quorvane-update-helper \
         ./usr/lib/quorvane/quorvane-calendar-eds.so ./usr/lib/quorvane/quorvane-web.so \
         ./usr/lib/quorvane/quorvane-sound.so \
         ./usr/share/applications/quorvane.desktop ./usr/share/metainfo/com.quorvane.Quorvane.metainfo.xml \
         ./usr/share/polkit-1/actions/com.quorvane.Quorvane.update-helper.policy \
         ./usr/share/icons/hicolor/scalable/apps/quorvane.svg ./usr/share/quorvane/defaults.plist; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
! grep -qE "demo|/test" <<<"$contents" || fail "the package carries the demo or tests: $(grep -E "demo|/test" <<<"$contents")"

root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root" || fail "dpkg -x"
for check in files desktop polkit window wmclass; do
  "$here/install_checks.sh" $check "$root" /usr "$build"; rc=$?
  [ $rc -eq 77 ] && { echo "skipped: $check (a tool is missing)"; continue; }
  [ $rc -eq 0 ] || fail "the unpacked package: $check"
done
"$here/../../shell/tests/program_options.sh" "$root/usr/bin/quorvane" "$version" "$number" || fail "the unpacked package's --version"
echo "package checked: $deb"
